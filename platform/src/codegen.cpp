#include "platform/codegen.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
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
    out += "(" + std::to_string(n) + ")";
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
    case Exp::Kind::Con: out += e.name().qualified(); return;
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

std::string blobDefinitions(const std::vector<Blob>& blobs,
                            const std::function<std::string(const Blob&)>& pathOf) {
  std::string out;
  for (const Blob& b : blobs) {
    std::string path;
    for (char c : pathOf(b)) {
      if (c == '"' || c == '\\') path += "\\\\\\";
      path += c;
    }
    const std::string& s = b.symbol;
    out += "extern \"C\" [[gnu::visibility(\"hidden\")]] const unsigned char " + s + "[];\n";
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

std::string depfileEscape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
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

}  // namespace

int generatorMain(int argc, char** argv) {
  std::string source, outDir, stem, ns, depfile;
  std::vector<std::string> includes;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) {
      std::cerr << "generator: missing value after " << a << '\n';
      return 2;
    }
    std::string v = argv[++i];
    if (a == "--source") source = v;
    else if (a == "--output-dir") outDir = v;
    else if (a == "--stem") stem = v;
    else if (a == "--namespace") ns = v;
    else if (a == "--depfile") depfile = v;
    else if (a == "--include") includes.push_back(v);
    else {
      std::cerr << "generator: unknown option " << a << '\n';
      return 2;
    }
  }
  if (source.empty() || outDir.empty() || stem.empty()) {
    std::cerr << "usage: " << argv[0]
              << " --source FILE --output-dir DIR --stem NAME [--namespace NS] [--depfile FILE]"
                 " [--include HEADER]...\n";
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path dir = fs::absolute(outDir);
  const fs::path cppPath = dir / (stem + ".cpp");
  const fs::path hppPath = dir / (stem + ".hpp");
  const fs::path blobDir = dir / (stem + ".blobs");

  Context ctx(source);
  Printer printer(symbolPrefix(cppPath.string(), stem));
  std::string decls, defs;
  for (const Splice& s : spliceRegistry()) {
    std::string expr;
    try {
      ContextScope scope(ctx);
      expr = printer.expression(s.generate());
    } catch (const std::exception& e) {
      std::cerr << source << ": error: while generating `" << s.name << "`:\n" << e.what() << '\n';
      return 1;
    }
    decls += "const " + s.type + "& " + s.name + "();\n";
    defs += "const " + s.type + "& " + s.name + "() {\n  static const " + s.type + " value = " + expr +
            ";\n  return value;\n}\n\n";
  }

  try {
    fs::create_directories(dir);
    fs::remove_all(blobDir);
    fs::create_directories(blobDir);
    for (const Blob& b : printer.blobs()) writeFile(blobDir / (b.symbol + ".bin"), b.bytes.view());

    std::string open = ns.empty() ? "" : "namespace " + ns + " {\n\n";
    std::string close = ns.empty() ? "" : "}  // namespace " + ns + "\n";
    std::string hpp = "// Generated from " + source + "; do not edit.\n#pragma once\n\n";
    for (const std::string& inc : includes) hpp += "#include <" + inc + ">\n";
    hpp += "#include <platform/codegen.hpp>\n\n#include <optional>\n#include <string>\n#include <tuple>\n"
           "#include <utility>\n#include <vector>\n\n" + open + decls + (ns.empty() ? "" : "\n") + close;
    // The header is rewritten only when it changes, so its includers rebuild only then.
    if (readFileOrEmpty(hppPath) != hpp) writeFile(hppPath, hpp);

    std::string cpp = "// Generated from " + source + "; do not edit.\n#include \"" + stem + ".hpp\"\n\n";
    cpp += blobDefinitions(printer.blobs(), [&](const Blob& b) { return (blobDir / (b.symbol + ".bin")).string(); });
    cpp += "\n" + open + defs + close;
    // Always rewritten: the blobs it pulls in are not seen by the compiler's own dependency scan.
    writeFile(cppPath, cpp);

    if (!depfile.empty()) {
      std::string d = depfileEscape(cppPath.string()) + ":";
      for (const FilePath& p : ctx.dependencies()) d += " \\\n  " + depfileEscape(fs::absolute(p).lexically_normal().string());
      d += "\n";
      writeFile(depfile, d);
    }
  } catch (const std::exception& e) {
    std::cerr << source << ": error: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace platform::codegen
