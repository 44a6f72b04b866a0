// Embeds a file whose name holds a line break: no depfile can name it.
#include <Data/BlobInline.hpp>

BLOBINLINE_SPLICE(x, platform::ByteString) { return Data::BlobInline::embedFile("data/line\nbreak"); }
