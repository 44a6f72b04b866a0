// The two other files of this program include every installed header, in alphabetical order
// and in reverse.
int main() { return 0; }
