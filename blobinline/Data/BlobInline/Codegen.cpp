#include "Data/BlobInline/Codegen.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

#include "platform/error.hpp"

namespace platform::codegen {

// ---- trees ----------------------------------------------------------------------------------

std::string Name::qualified() const {
  std::string out;
  if (!module.empty()) out += "::" + module;
  out += "::";
  out += base;
  return out;
}

Lit Lit::IntegerL(Int n) {
  Lit l;
  l.kind_ = Kind::Integer;
  l.integer_ = n;
  return l;
}

Lit Lit::StringL(std::string s) {
  Lit l;
  l.kind_ = Kind::String;
  l.string_ = std::move(s);
  return l;
}

Lit Lit::StringPrimL(ByteString bytes) {
  Lit l;
  l.kind_ = Kind::BytesPrim;
  l.bytes_ = std::move(bytes);
  return l;
}

bool operator==(const Lit& a, const Lit& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Lit::Kind::Integer: return a.integer_ == b.integer_;
    case Lit::Kind::String: return a.string_ == b.string_;
    case Lit::Kind::BytesPrim: return a.bytes_ == b.bytes_;
  }
  return false;
}

struct Type::Node {
  Kind kind;
  Name name;
  std::vector<Type> parts;
};

Type Type::ConT(Name n) { return Type(std::make_shared<const Node>(Node{Kind::Con, std::move(n), {}})); }
Type Type::ListT(Type element) {
  return Type(std::make_shared<const Node>(Node{Kind::List, {}, {std::move(element)}}));
}
Type Type::TupleT(std::vector<Type> parts) {
  return Type(std::make_shared<const Node>(Node{Kind::Tuple, {}, std::move(parts)}));
}
Type::Kind Type::kind() const { return n_->kind; }
const Name& Type::name() const { return n_->name; }
const std::vector<Type>& Type::parts() const { return n_->parts; }

bool operator==(const Type& a, const Type& b) {
  return a.n_ == b.n_ || (a.n_->kind == b.n_->kind && a.n_->name == b.n_->name && a.n_->parts == b.n_->parts);
}

struct Exp::Node {
  Kind kind;
  Name name;
  Lit lit;
  std::vector<Exp> items;  // App: function, argument
  std::vector<Type> type;  // Sig: one
};

Exp Exp::VarE(Name n) { return Exp(std::make_shared<const Node>(Node{Kind::Var, std::move(n), {}, {}, {}})); }
Exp Exp::ConE(Name n) { return Exp(std::make_shared<const Node>(Node{Kind::Con, std::move(n), {}, {}, {}})); }
Exp Exp::LitE(Lit l) { return Exp(std::make_shared<const Node>(Node{Kind::Lit, {}, std::move(l), {}, {}})); }
Exp Exp::AppE(Exp f, Exp x) {
  return Exp(std::make_shared<const Node>(Node{Kind::App, {}, {}, {std::move(f), std::move(x)}, {}}));
}
Exp Exp::ListE(std::vector<Exp> items) {
  return Exp(std::make_shared<const Node>(Node{Kind::List, {}, {}, std::move(items), {}}));
}
Exp Exp::TupE(std::vector<Exp> items) {
  return Exp(std::make_shared<const Node>(Node{Kind::Tuple, {}, {}, std::move(items), {}}));
}
Exp Exp::SigE(Exp e, Type t) {
  return Exp(std::make_shared<const Node>(Node{Kind::Sig, {}, {}, {std::move(e)}, {std::move(t)}}));
}

Exp::Kind Exp::kind() const { return n_->kind; }
const Name& Exp::name() const { return n_->name; }
const Lit& Exp::lit() const { return n_->lit; }
const Exp& Exp::function() const { return n_->items[0]; }
const Exp& Exp::argument() const { return n_->items[1]; }
const std::vector<Exp>& Exp::items() const { return n_->items; }
const Type& Exp::type() const { return n_->type[0]; }

bool operator==(const Exp& a, const Exp& b) {
  if (a.n_ == b.n_) return true;
  const Exp::Node& x = *a.n_;
  const Exp::Node& y = *b.n_;
  return x.kind == y.kind && x.name == y.name && x.lit == y.lit && x.items == y.items && x.type == y.type;
}

Exp appE(Exp f, std::vector<Exp> args) {
  for (Exp& a : args) f = Exp::AppE(std::move(f), std::move(a));
  return f;
}

// ---- printing -------------------------------------------------------------------------------

namespace {

void printInt(Int n, std::string& out) {
  if (n == INT64_MIN) {
    out += "(-9223372036854775807 - 1)";
  } else if (n < 0) {
    out += '(';
    out += std::to_string(n);
    out += ')';
  } else {
    out += std::to_string(n);
  }
}

}  // namespace

std::string cppStringLiteral(std::string_view bytes, std::size_t chunk) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '"';
  std::size_t inPiece = 0;
  for (unsigned char c : bytes) {
    if (chunk != 0 && inPiece == chunk) {
      out += "\"\n    \"";
      inPiece = 0;
    }
    ++inPiece;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '?': out += "\\?"; break;  // never part of a trigraph
      default:
        if (c >= 0x20 && c < 0x7f) {
          out += static_cast<char>(c);
        } else {
          // Octal escapes end after three digits, so a following digit cannot join them.
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\%03o", c);
          out += buf;
        }
    }
  }
  out += '"';
  return out;
}

Printer::Printer(std::string symbolPrefix) : prefix_(std::move(symbolPrefix)) {}

std::string Printer::expression(const Exp& e) {
  std::string out;
  print(e, out);
  return out;
}

std::string Printer::type(const Type& t) const {
  switch (t.kind()) {
    case Type::Kind::Con: return t.name().qualified();
    case Type::Kind::List: return "std::vector<" + type(t.parts()[0]) + ">";
    case Type::Kind::Tuple: {
      std::string out = t.parts().size() == 2 ? "std::pair<" : "std::tuple<";
      for (std::size_t i = 0; i < t.parts().size(); ++i) {
        if (i) out += ", ";
        out += type(t.parts()[i]);
      }
      return out + ">";
    }
  }
  return {};
}

void Printer::print(const Exp& e, std::string& out) {
  auto printItems = [&](const std::vector<Exp>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += ", ";
      print(items[i], out);
    }
  };
  switch (e.kind()) {
    case Exp::Kind::Var:
    case Exp::Kind::Con:
      modules_.insert(e.name().module);
      out += e.name().qualified();
      return;
    case Exp::Kind::Lit: {
      const Lit& l = e.lit();
      switch (l.kind()) {
        case Lit::Kind::Integer: printInt(l.integer(), out); return;
        case Lit::Kind::String:
          out += "std::string(" + cppStringLiteral(l.string()) + ", " + std::to_string(l.string().size()) + ")";
          return;
        case Lit::Kind::BytesPrim: {
          std::string symbol = prefix_ + std::to_string(blobs_.size());
          blobs_.push_back(Blob{symbol, l.bytes()});
          out += symbol;
          return;
        }
      }
      return;
    }
    case Exp::Kind::App: {
      std::vector<const Exp*> args;
      const Exp* f = &e;
      while (f->kind() == Exp::Kind::App) {
        args.push_back(&f->argument());
        f = &f->function();
      }
      print(*f, out);
      out += '(';
      for (std::size_t i = args.size(); i-- > 0;) {
        print(*args[i], out);
        if (i) out += ", ";
      }
      out += ')';
      return;
    }
    case Exp::Kind::List:
      out += '{';
      printItems(e.items());
      out += '}';
      return;
    case Exp::Kind::Tuple:
      out += e.items().size() == 2 ? "std::pair(" : "std::tuple(";
      printItems(e.items());
      out += ')';
      return;
    case Exp::Kind::Sig: {
      const Exp& inner = e.items()[0];
      if (inner.kind() == Exp::Kind::List) {
        out += type(e.type());
        print(inner, out);
      } else {
        out += "static_cast<" + type(e.type()) + ">(";
        print(inner, out);
        out += ')';
      }
      return;
    }
  }
}

// ---- reference twins ------------------------------------------------------------------------

namespace {

struct Twin {
  Name function;
  Name twin;
  std::string header;
};

std::vector<Twin>& twinRegistry() {
  static std::vector<Twin> registry{Twin{Name{"platform::codegen", "drop"}, Name{"platform::codegen::rt", "drop"},
                                         "Data/BlobInline/CodegenRuntime.hpp"}};
  return registry;
}

std::vector<std::pair<std::string, std::string>>& moduleHeaders() {
  static std::vector<std::pair<std::string, std::string>> headers;
  return headers;
}

const Name kRunAtOnce{"platform::codegen", "runAtOnce"};
const Name kPackFromAddress{"platform::codegen", "packFromAddress"};

}  // namespace

void registerReferenceTwin(const Name& function, const Name& twin, const std::string& header) {
  for (Twin& t : twinRegistry())
    if (t.function == function) {
      t = Twin{function, twin, header};
      return;
    }
  twinRegistry().push_back(Twin{function, twin, header});
}

void registerModuleHeader(const std::string& module, const std::string& header) {
  for (auto& [m, h] : moduleHeaders())
    if (m == module) {
      h = header;
      return;
    }
  moduleHeaders().emplace_back(module, header);
}

const std::string* moduleHeader(const std::string& module) {
  for (const auto& [m, h] : moduleHeaders())
    if (m == module) return &h;
  return nullptr;
}

std::optional<std::string> Printer::referenceExpression(const Exp& e) {
  std::string out;
  std::vector<Blob> blobs;
  std::set<std::string> headers;
  if (!printReference(e, out, blobs, headers)) return std::nullopt;
  blobs_.insert(blobs_.end(), blobs.begin(), blobs.end());
  twinHeaders_.insert(headers.begin(), headers.end());
  return out;
}

bool Printer::printReference(const Exp& e, std::string& out, std::vector<Blob>& blobs,
                             std::set<std::string>& headers) const {
  if (e.kind() != Exp::Kind::App) return false;
  std::vector<const Exp*> args;
  const Exp* f = &e;
  while (f->kind() == Exp::Kind::App) {
    args.push_back(&f->argument());
    f = &f->function();
  }
  if (f->kind() != Exp::Kind::Var) return false;
  // runAtOnce(packFromAddress(n, bytes)): the kept byte string over the bytes' symbol.
  if (f->name() == kRunAtOnce) {
    const Exp& a = e.argument();
    if (args.size() != 1 || a.kind() != Exp::Kind::App || a.function().kind() != Exp::Kind::App) return false;
    const Exp& pack = a.function().function();
    const Exp& n = a.function().argument();
    const Exp& bytes = a.argument();
    if (pack.kind() != Exp::Kind::Var || !(pack.name() == kPackFromAddress) || n.kind() != Exp::Kind::Lit ||
        n.lit().kind() != Lit::Kind::Integer || bytes.kind() != Exp::Kind::Lit ||
        bytes.lit().kind() != Lit::Kind::BytesPrim)
      return false;
    std::string symbol = prefix_ + std::to_string(blobs_.size() + blobs.size());
    blobs.push_back(Blob{symbol, bytes.lit().bytes()});
    headers.insert("Data/BlobInline/CodegenRuntime.hpp");
    out += "::platform::codegen::rt::bytes(";
    printInt(n.lit().integer(), out);
    out += ", " + symbol + ")";
    return true;
  }
  const Twin* twin = nullptr;
  for (const Twin& t : twinRegistry())
    if (t.function == f->name()) twin = &t;
  if (twin == nullptr) return false;
  headers.insert(twin->header);
  out += twin->twin.qualified() + "(";
  for (std::size_t i = args.size(); i-- > 0;) {
    const Exp& a = *args[i];
    if (a.kind() == Exp::Kind::Lit && a.lit().kind() == Lit::Kind::Integer) {
      printInt(a.lit().integer(), out);
    } else if (!printReference(a, out, blobs, headers)) {
      return false;
    }
    if (i) out += ", ";
  }
  out += ')';
  return true;
}

// ---- run-time helpers -----------------------------------------------------------------------

namespace rt {

const ByteString& keep(const ByteString& b) {
  // Never destroyed: generated values may be used by other static destructors.
  static std::mutex* lock = new std::mutex;
  static std::deque<ByteString>* kept = new std::deque<ByteString>;
  std::lock_guard<std::mutex> guard(*lock);
  return kept->emplace_back(b);
}

const ByteString& bytes(std::int64_t n, const unsigned char* p) {
  return keep(ByteString::unsafeFromStatic(p, static_cast<std::size_t>(n)));
}

const ByteString& drop(std::int64_t n, const ByteString& b) { return keep(codegen::drop(n, b)); }

}  // namespace rt

std::string blobDeclarations(const std::vector<Blob>& blobs) {
  std::string out;
  for (const Blob& b : blobs)
    out += "extern \"C\" [[gnu::visibility(\"hidden\")]] const unsigned char " + b.symbol + "[];\n";
  return out;
}

std::string blobDefinitions(const std::vector<Blob>& blobs, const std::function<std::string(const Blob&)>& pathOf) {
  std::string out;
  for (const Blob& b : blobs) {
    std::string path;
    for (char c : pathOf(b)) {
      if (c == '"' || c == '\\') path += "\\\\\\";
      path += c;
    }
    const std::string& s = b.symbol;
    out += "asm(\"\\t.pushsection .rodata." + s + ",\\\"a\\\",@progbits\\n\"\n";
    out += "    \"\\t.globl " + s + "\\n\\t.hidden " + s + "\\n\\t.type " + s + ", @object\\n\"\n";
    out += "    \"\\t.balign 16\\n" + s + ":\\n\"\n";
    out += "    \"\\t.incbin \\\"" + path + "\\\"\\n\"\n";
    out += "    \"\\t.size " + s + ", . - " + s + "\\n\\t.popsection\\n\");\n";
  }
  return out;
}

// ---- the build-time context -----------------------------------------------------------------

namespace {
thread_local Context* current = nullptr;
}

ContextScope::ContextScope(Context& c) : previous_(current) { current = &c; }
ContextScope::~ContextScope() { current = previous_; }

Context& currentContext() {
  if (current == nullptr) platform::error("code generation: no build-time context is active");
  return *current;
}

FilePath location() { return currentContext().location(); }
void addDependentFile(const FilePath& path) { currentContext().addDependentFile(path); }

// ---- splices and the generator --------------------------------------------------------------

std::vector<Splice>& spliceRegistry() {
  static std::vector<Splice> registry;
  return registry;
}

SpliceRegistration::SpliceRegistration(std::string name, std::string type, std::function<Exp()> generate) {
  spliceRegistry().push_back(Splice{std::move(name), std::move(type), std::move(generate)});
}

namespace {

// A path as the depfile readers of the build tools take it back: '\', ' ', '#' and '$' escaped.
std::string depfileEscape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

// Whether every build tool reads the path back from a depfile as it is. CMake re-writes the
// depfile for the build tool and neither escapes every character nor keeps a backslash, so only
// these pass through unchanged.
bool plainInDepfile(const std::string& path) {
  for (unsigned char c : path)
    if (!(std::isalnum(c) || c >= 0x80 || std::strchr("/_.+,~@%=-", c) != nullptr)) return false;
  return true;
}

// A path for a message: quoted, with a line break and other control characters escaped.
std::string quotedPath(const std::string& path) {
  std::string out = "\"";
  for (unsigned char c : path) {
    if (c == '\n')
      out += "\\n";
    else if (c == '"' || c == '\\')
      out += std::string("\\") + static_cast<char>(c);
    else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else
      out += static_cast<char>(c);
  }
  return out + "\"";
}

std::string readFileOrEmpty(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::filesystem::path& p, std::string_view data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out) throw IOError(IOErrorKind::OtherError, "writeFile", p.string(), 0, "write failed");
}

// Whether the file at p holds exactly these bytes; read in small pieces (no copy of the file).
bool fileHolds(const std::filesystem::path& p, std::string_view data) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  char buf[1 << 16];
  std::size_t at = 0;
  while (in) {
    in.read(buf, sizeof buf);
    const std::size_t n = static_cast<std::size_t>(in.gcount());
    if (n > data.size() - at || std::memcmp(buf, data.data() + at, n) != 0) return false;
    at += n;
  }
  return at == data.size();
}

// Written only when the content differs, so that what depends on the file rebuilds only then.
void writeFileIfChanged(const std::filesystem::path& p, std::string_view data) {
  if (readFileOrEmpty(p) != data) writeFile(p, data);
}

// A symbol-name prefix unique to one output file, so that the blobs of several generated files
// can be linked into one program.
std::string symbolPrefix(const std::string& outputPath, const std::string& stem) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : outputPath) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  std::string clean;
  for (char c : stem) clean += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return "codegen_" + clean + "_" + hex + "_";
}

// What the declarations of the generated header need for the types they name: the standard
// headers of the standard names, a declaration of platform::ByteString (a reference to it
// needs no more), the aliases FilePath and String, <platform/types.hpp> for the platform's
// other scalar types and <Data/BlobInline/Codegen.hpp> for any other platform name.
struct HeaderNeeds {
  std::set<std::string> includes;
  bool byteString = false;
  std::set<std::string> stringAliases;

  void scan(const std::string& type) {
    static const std::pair<const char*, const char*> kStd[] = {
        {"std::vector", "vector"},
        {"std::pair", "utility"},
        {"std::tuple", "tuple"},
        {"std::optional", "optional"},
        {"std::string", "string"},
        {"std::string_view", "string_view"},
        {"std::u32string", "string"},
        {"std::array", "array"},
        {"std::map", "map"},
        {"std::set", "set"},
        {"std::unordered_map", "unordered_map"},
        {"std::unordered_set", "unordered_set"},
        {"std::variant", "variant"},
        {"std::span", "span"},
        {"std::size_t", "cstddef"},
        {"std::int64_t", "cstdint"},
        {"std::uint8_t", "cstdint"},
        {"std::int32_t", "cstdint"},
        {"std::uint32_t", "cstdint"},
        {"std::uint64_t", "cstdint"},
    };
    static const char* const kScalars[] = {"Int",  "Integer", "Word8",   "Char", "Double", "Float",
                                           "Bool", "Maybe",   "Nothing", "Just", "Unit",   "Void"};
    std::size_t i = 0;
    while (i < type.size()) {
      if (!(std::isalnum(static_cast<unsigned char>(type[i])) || type[i] == '_' || type[i] == ':')) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < type.size() && (std::isalnum(static_cast<unsigned char>(type[j])) || type[j] == '_' || type[j] == ':'))
        ++j;
      std::string name = type.substr(i, j - i);
      i = j;
      if (name.rfind("::", 0) == 0) name.erase(0, 2);
      bool known = false;
      for (auto [n, h] : kStd)
        if (name == n) {
          includes.insert(std::string("<") + h + ">");
          known = true;
        }
      if (known || name.rfind("platform::", 0) != 0) continue;
      const std::string base = name.substr(10);
      if (base == "ByteString") {
        byteString = true;
      } else if (base == "FilePath" || base == "String") {
        includes.insert("<string>");
        stringAliases.insert(base);
      } else if (std::find(std::begin(kScalars), std::end(kScalars), base) != std::end(kScalars)) {
        includes.insert("<platform/types.hpp>");
      } else {
        includes.insert("<Data/BlobInline/Codegen.hpp>");
      }
    }
  }
};

// A splice's type spelled as the platform's strict byte string.
bool isByteStringType(const std::string& type) {
  std::string t;
  for (char c : type)
    if (!std::isspace(static_cast<unsigned char>(c))) t += c;
  return t == "platform::ByteString" || t == "::platform::ByteString";
}

// The generator's command line.
struct GeneratorOptions {
  std::string source, outDir, stem, ns, depfile;
  std::vector<std::string> includes;
};

// Reads the options; on a bad command line says why on stderr and gives nothing.
std::optional<GeneratorOptions> parseOptions(int argc, char** argv) {
  GeneratorOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) {
      std::cerr << "generator: missing value after " << a << '\n';
      return std::nullopt;
    }
    std::string v = argv[++i];
    if (a == "--source")
      o.source = v;
    else if (a == "--output-dir")
      o.outDir = v;
    else if (a == "--stem")
      o.stem = v;
    else if (a == "--namespace")
      o.ns = v;
    else if (a == "--depfile")
      o.depfile = v;
    else if (a == "--include")
      o.includes.push_back(v);
    else {
      std::cerr << "generator: unknown option " << a << '\n';
      return std::nullopt;
    }
  }
  if (o.source.empty() || o.outDir.empty() || o.stem.empty()) {
    std::cerr << "usage: " << argv[0]
              << " --source FILE --output-dir DIR --stem NAME [--namespace NS] [--depfile FILE]"
                 " [--include HEADER]...\n";
    return std::nullopt;
  }
  return o;
}

// The declarations and definitions of the registered splices, and what their types need.
struct GeneratedCode {
  std::string decls, defs;
  HeaderNeeds needs;
  bool byValue = false;  // some value is built by value (not a reference to its bytes)
};

// Runs every registered splice; on a failure says which on stderr and gives nothing.
std::optional<GeneratedCode> generateSplices(const std::string& source, Context& ctx, Printer& printer) {
  GeneratedCode g;
  for (const Splice& s : spliceRegistry()) {
    std::string def;
    try {
      ContextScope scope(ctx);
      Exp e = s.generate();
      std::optional<std::string> ref = isByteStringType(s.type) ? printer.referenceExpression(e) : std::nullopt;
      if (ref) {
        def = "const " + s.type + "& " + s.name + "() {\n  static const " + s.type + "& value = " + *ref +
              ";\n  return value;\n}\n\n";
      } else {
        g.byValue = true;
        def = "const " + s.type + "& " + s.name + "() {\n  static const " + s.type +
              " value = " + printer.expression(e) + ";\n  return value;\n}\n\n";
      }
    } catch (const std::exception& e) {
      std::cerr << source << ": error: while generating `" << s.name << "`:\n" << e.what() << '\n';
      return std::nullopt;
    }
    g.needs.scan(s.type);
    g.decls += "const " + s.type + "& " + s.name + "();\n";
    g.defs += def;
  }
  return g;
}

// The dependencies, once each, absolute; a line break cannot be written in a depfile at all
// (said on stderr, and nothing given).
std::optional<std::vector<std::string>> dependencyList(const std::string& source, const Context& ctx) {
  namespace fs = std::filesystem;
  std::vector<std::string> deps;
  std::set<std::string> seen;
  for (const FilePath& p : ctx.dependencies()) {
    std::string abs = fs::absolute(p).lexically_normal().string();
    if (abs.find('\n') != std::string::npos) {
      std::cerr << source << ": error: the embedded file " << quotedPath(abs)
                << " has a line break in its name, which no depfile can hold, so the build could not"
                   " follow its changes; rename the file\n";
      return std::nullopt;
    }
    if (seen.insert(abs).second) deps.push_back(std::move(abs));
  }
  return deps;
}

// One file per blob in blobDir; a blob that holds its bytes already is kept (touching a large
// embedded file costs a read), and files of blobs no longer generated are removed.
void writeBlobFiles(const std::filesystem::path& blobDir, const Printer& printer) {
  namespace fs = std::filesystem;
  fs::create_directories(blobDir);
  std::set<fs::path> current;
  for (const Blob& b : printer.blobs()) {
    const fs::path p = blobDir / (b.symbol + ".bin");
    current.insert(p);
    if (!fileHolds(p, b.bytes.view())) writeFile(p, b.bytes.view());
  }
  for (const auto& entry : fs::directory_iterator(blobDir))
    if (current.count(entry.path()) == 0) fs::remove_all(entry.path());
}

// The generated header: the declarations and what their types need.
std::string headerText(const GeneratorOptions& o, const GeneratedCode& g, const std::string& banner) {
  const std::string open = o.ns.empty() ? "" : "namespace " + o.ns + " {\n\n";
  const std::string close = o.ns.empty() ? "" : "}  // namespace " + o.ns + "\n";
  std::string hpp = banner + "#pragma once\n\n";
  for (const std::string& inc : o.includes) hpp += "#include <" + inc + ">\n";
  for (const std::string& inc : g.needs.includes) hpp += "#include " + inc + "\n";
  const bool full = g.needs.includes.count("<Data/BlobInline/Codegen.hpp>") != 0;
  if ((g.needs.byteString && !full) || !g.needs.stringAliases.empty()) {
    hpp += "\nnamespace platform {\n";
    if (g.needs.byteString && !full) hpp += "class ByteString;\n";
    for (const std::string& alias : g.needs.stringAliases) hpp += "using " + alias + " = std::string;\n";
    hpp += "}  // namespace platform\n";
  }
  hpp += "\n" + open + g.decls + (o.ns.empty() ? "" : "\n") + close;
  return hpp;
}

// The generated source: the definitions, with the headers of what they build.
std::string sourceText(const GeneratorOptions& o, const GeneratedCode& g, const Printer& printer,
                       const std::string& banner) {
  const std::string open = o.ns.empty() ? "" : "namespace " + o.ns + " {\n\n";
  const std::string close = o.ns.empty() ? "" : "}  // namespace " + o.ns + "\n";
  std::string cpp = banner + "#include \"" + o.stem + ".hpp\"\n";
  if (g.byValue) {
    cpp += "\n#include <Data/BlobInline/Codegen.hpp>\n";
    for (const std::string& m : printer.modules())
      if (const std::string* h = moduleHeader(m)) cpp += "#include <" + *h + ">\n";
  }
  for (const std::string& h : printer.twinHeaders()) cpp += "#include <" + h + ">\n";
  cpp += "\n" + blobDeclarations(printer.blobs()) + "\n" + open + g.defs + close;
  return cpp;
}

// The depfile naming target's dependencies; a dependency the depfile cannot spell is named
// through a link in depsDir that the build tools follow to the file.
void writeDepfile(const std::string& depfile, const std::filesystem::path& target, const std::filesystem::path& depsDir,
                  const std::vector<std::string>& deps) {
  namespace fs = std::filesystem;
  fs::remove_all(depsDir);
  std::string d = depfileEscape(target.string()) + ":";
  std::size_t links = 0;
  for (const std::string& p : deps) {
    if (plainInDepfile(p)) {
      d += " \\\n  " + p;
      continue;
    }
    fs::create_directories(depsDir);
    const fs::path link = depsDir / std::to_string(links++);
    fs::create_symlink(p, link);
    d += " \\\n  " + depfileEscape(link.string());
  }
  d += "\n";
  writeFile(depfile, d);
}

}  // namespace

int generatorMain(int argc, char** argv) {
  const std::optional<GeneratorOptions> o = parseOptions(argc, argv);
  if (!o) return 2;
  namespace fs = std::filesystem;
  const fs::path dir = fs::absolute(o->outDir);
  const fs::path cppPath = dir / (o->stem + ".cpp");
  const fs::path dataPath = dir / (o->stem + ".data.cpp");
  const fs::path blobDir = dir / (o->stem + ".blobs");

  Context ctx(o->source);
  Printer printer(symbolPrefix(cppPath.string(), o->stem));
  const std::optional<GeneratedCode> g = generateSplices(o->source, ctx, printer);
  if (!g) return 1;
  const std::optional<std::vector<std::string>> deps = dependencyList(o->source, ctx);
  if (!deps) return 1;

  try {
    fs::create_directories(dir);
    writeBlobFiles(blobDir, printer);
    const std::string banner = "// Generated from " + o->source + "; do not edit.\n";
    writeFileIfChanged(dir / (o->stem + ".hpp"), headerText(*o, *g, banner));
    writeFileIfChanged(cppPath, sourceText(*o, *g, printer, banner));
    // Always written: the compiler's own dependency scan does not see the blobs it pulls in.
    writeFile(dataPath, banner + blobDefinitions(printer.blobs(), [&](const Blob& b) {
                          return (blobDir / (b.symbol + ".bin")).string();
                        }));
    if (!o->depfile.empty()) writeDepfile(o->depfile, dataPath, dir / (o->stem + ".deps"), *deps);
  } catch (const std::exception& e) {
    std::cerr << o->source << ": error: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace platform::codegen
