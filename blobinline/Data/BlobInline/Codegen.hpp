// Build-time code generation: expression, literal, type and name trees that print as C++
// source, the build-time context (the declaring source file, the files the build depends on),
// the splice registry that a generator program runs, and the small run-time helpers that the
// printed expressions call.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Data/BlobInline/CodegenRuntime.hpp"
#include "platform/bytestring.hpp"
#include "platform/types.hpp"

namespace platform::codegen {

// ---- trees ----------------------------------------------------------------------------------

// A global name: the C++ namespace it lives in ("platform", "Data::BlobInline") and its base
// name. Prints fully qualified: "::platform::ByteString".
struct Name {
  std::string module;
  std::string base;

  std::string qualified() const;
  bool operator==(const Name&) const = default;
};

// A literal: an integer, a string (UTF-8 text) or primitive bytes that the program image holds.
class Lit {
 public:
  enum class Kind { Integer, String, BytesPrim };

  static Lit IntegerL(Int n);
  static Lit StringL(std::string s);
  static Lit StringPrimL(ByteString bytes);

  // The kind, and the field of each kind.
  Kind kind() const { return kind_; }
  Int integer() const { return integer_; }
  const std::string& string() const { return string_; }
  const ByteString& bytes() const { return bytes_; }

  friend bool operator==(const Lit& a, const Lit& b);

 private:
  Kind kind_ = Kind::Integer;
  Int integer_ = 0;
  std::string string_;
  ByteString bytes_;
};

// A type: a named type, a list of a type, or a tuple of types.
class Type {
 public:
  enum class Kind { Con, List, Tuple };

  // The constructors; copies share the tree.
  static Type ConT(Name n);
  static Type ListT(Type element);
  static Type TupleT(std::vector<Type> parts);

  Kind kind() const;
  const Name& name() const;                // Con
  const std::vector<Type>& parts() const;  // List (one part) and Tuple

  friend bool operator==(const Type& a, const Type& b);

 private:
  struct Node;
  explicit Type(std::shared_ptr<const Node> n) : n_(std::move(n)) {}
  std::shared_ptr<const Node> n_;
};

// An expression. Application is curried: AppE(AppE(f, x), y) is f applied to x and y.
class Exp {
 public:
  enum class Kind { Var, Con, Lit, App, List, Tuple, Sig };

  // The constructors; copies share the tree.
  static Exp VarE(Name n);
  static Exp ConE(Name n);
  static Exp LitE(Lit l);
  static Exp AppE(Exp f, Exp x);
  static Exp ListE(std::vector<Exp> items);
  static Exp TupE(std::vector<Exp> items);
  static Exp SigE(Exp e, Type t);

  Kind kind() const;
  // The fields of the kinds named beside each; check kind() first, as another kind must not be
  // asked for function(), argument() or type().
  const Name& name() const;               // Var, Con
  const Lit& lit() const;                 // Lit
  const Exp& function() const;            // App
  const Exp& argument() const;            // App
  const std::vector<Exp>& items() const;  // List, Tuple; Sig: the one expression
  const Type& type() const;               // Sig

  // Structural equality.
  friend bool operator==(const Exp& a, const Exp& b);

 private:
  struct Node;
  explicit Exp(std::shared_ptr<const Node> n) : n_(std::move(n)) {}
  std::shared_ptr<const Node> n_;
};

// f(x1, ..., xn) as a curried application.
Exp appE(Exp f, std::vector<Exp> args);

// ---- printing -------------------------------------------------------------------------------

// Primitive bytes met while printing: each becomes a read-only symbol of the program image.
struct Blob {
  std::string symbol;
  ByteString bytes;
};

// Prints trees as C++ source. Every primitive bytes literal becomes a reference to a symbol
// "<prefix><n>" (collected in blobs()); blobDefinitions() gives the source that defines them.
class Printer {
 public:
  explicit Printer(std::string symbolPrefix = "codegen_blob_");

  // The expression as C++ source; bytes literals are recorded in blobs().
  std::string expression(const Exp& e);
  // The same value as a `const ByteString&` to a byte string kept for the program's lifetime,
  // calling only reference twins (see registerReferenceTwin): source that needs neither the
  // byte-string header nor the modules' own headers. Nothing (and no blob recorded) when e
  // uses a name without a twin or a literal that is not an integer or bytes.
  std::optional<std::string> referenceExpression(const Exp& e);
  std::string type(const Type& t) const;
  const std::vector<Blob>& blobs() const { return blobs_; }
  // The modules of the names that expression() printed, and the headers of the twins that
  // referenceExpression() printed.
  const std::set<std::string>& modules() const { return modules_; }
  const std::set<std::string>& twinHeaders() const { return twinHeaders_; }

 private:
  void print(const Exp& e, std::string& out);
  bool printReference(const Exp& e, std::string& out, std::vector<Blob>& blobs, std::set<std::string>& headers) const;
  std::string prefix_;
  std::vector<Blob> blobs_;
  std::set<std::string> modules_;
  std::set<std::string> twinHeaders_;
};

// The header that declares the names of a module, for generated code that refers to them
// ("Data::BlobInline" -> "Data/BlobInline.hpp"). Names of "platform" and "platform::codegen"
// need none (<Data/BlobInline/Codegen.hpp> is always included where values are built).
void registerModuleHeader(const std::string& module, const std::string& header);
const std::string* moduleHeader(const std::string& module);

// A function from byte strings (and integers) to a byte string, and its twin that takes and
// returns `const ByteString&` to kept values, declared in a light header. drop has one built in,
// and runAtOnce(packFromAddress(n, bytes)) prints as rt::bytes(n, symbol).
void registerReferenceTwin(const Name& function, const Name& twin, const std::string& header);

// Registers at static initialisation.
struct ReferenceTwinRegistration {
  ReferenceTwinRegistration(const Name& function, const Name& twin, const std::string& header,
                            const std::string& moduleHeaderName) {
    registerReferenceTwin(function, twin, header);
    registerModuleHeader(function.module, moduleHeaderName);
  }
};

// A C++ string literal (with escapes) of arbitrary bytes, split into pieces of at most
// `chunk` bytes on separate lines.
std::string cppStringLiteral(std::string_view bytes, std::size_t chunk = 4096);

// C++ declarations of the blobs' symbols, for the source that refers to them.
std::string blobDeclarations(const std::vector<Blob>& blobs);
// C++ source (assembler statements only, no include) that defines each blob as a hidden
// read-only symbol whose bytes the assembler copies from the file pathOf(blob) (.incbin): no
// number list for the compiler to parse, and contents the optimiser cannot see (so they are
// read from the image at run time).
std::string blobDefinitions(const std::vector<Blob>& blobs, const std::function<std::string(const Blob&)>& pathOf);

// ---- the build-time context -----------------------------------------------------------------

// One generation run: the source file that declares the generated code and the files that the
// result depends on (so that the build runs again when one of them changes).
class Context {
 public:
  explicit Context(FilePath location) : location_(std::move(location)) {}

  const FilePath& location() const { return location_; }
  void addDependentFile(const FilePath& path) { deps_.push_back(path); }
  const std::vector<FilePath>& dependencies() const { return deps_; }

 private:
  FilePath location_;
  std::vector<FilePath> deps_;
};

// Makes a context the current one of this thread for its lifetime.
class ContextScope {
 public:
  explicit ContextScope(Context& c);
  ~ContextScope();
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  Context* previous_;
};

// The current context; a fatal error outside of a generation run.
Context& currentContext();
// The file name of the source file that declares the code being generated.
FilePath location();
// Registers a file as a build dependency of the generated code.
void addDependentFile(const FilePath& path);
// Runs an action with effects at build time and gives its result.
template <class F>
auto runIO(F&& action) -> decltype(std::forward<F>(action)()) {
  return std::forward<F>(action)();
}

// ---- splices and the generator --------------------------------------------------------------

// A named piece of generated code: the C++ type of its value and the build-time action that
// produces its expression.
struct Splice {
  std::string name;
  std::string type;
  std::function<Exp()> generate;
};

std::vector<Splice>& spliceRegistry();

struct SpliceRegistration {
  SpliceRegistration(std::string name, std::string type, std::function<Exp()> generate);
};

// The main program of a generator:
//   <program> --source FILE --output-dir DIR --stem NAME [--namespace NS] [--depfile FILE]
//             [--include HEADER]...
// Runs every registered splice with FILE as the declaring source file, then writes
//   DIR/NAME.hpp       a declaration `const T& name();` per splice, including only what the
//                      types T name (the byte string is only declared), and the HEADERs;
//   DIR/NAME.cpp       their definitions, each value computed once on first use; a byte-string
//                      value built only of functions with reference twins includes no more
//                      than the twins' light headers;
//   DIR/NAME.data.cpp  the bytes (assembler statements only), and the blobs under
//                      DIR/NAME.blobs/;
//   the depfile        DIR/NAME.data.cpp followed by every registered dependency.
// NAME.hpp and NAME.cpp are rewritten only when they change, so an edit of an embedded file
// recompiles only NAME.data.cpp; NAME.data.cpp is written every time (the build tool cannot see
// the blobs behind .incbin). A dependency whose name a depfile cannot hold as it is (a space,
// '#', '$', a backslash, a tab, a quote, ...) is named through a link NAME.deps/<n> to it, which the
// build tools follow; a name with a line break fails the generation with a message naming it.
// Nothing is written when a splice fails: the message goes to standard error and the exit
// status is 1.
int generatorMain(int argc, char** argv);

// ---- run-time helpers of the printed expressions --------------------------------------------

// Runs an action where its result is needed and gives the result as a plain value.
template <class F>
auto runAtOnce(F&& action) -> decltype(std::forward<F>(action)()) {
  return std::forward<F>(action)();
}

// The action that makes a byte string of n bytes over bytes that lie in the program image.
inline auto packFromAddress(Int n, const unsigned char* p) {
  return [n, p] { return ByteString::unsafeFromStatic(p, static_cast<std::size_t>(n)); };
}

// All but the first n bytes, sharing the storage.
inline ByteString drop(Int n, const ByteString& b) { return b.drop(n < 0 ? 0 : static_cast<std::size_t>(n)); }

// How a string literal becomes a value of a string type T; by default T's constructor from
// std::string.
template <class T, class Enable = void>
struct IsString {
  static T fromString(const std::string& s) { return T(s); }
};

// A string literal that turns into whichever string type it initialises.
struct StringLiteral {
  std::string text;
  template <class T>
  operator T() const {
    return IsString<T>::fromString(text);
  }
};

inline StringLiteral fromString(std::string s) { return StringLiteral{std::move(s)}; }

}  // namespace platform::codegen
