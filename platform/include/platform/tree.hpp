#pragma once

// Rose trees: a deferred label and a lazy list of child trees. Walks, comparisons, text forms
// and destruction use explicit stacks, so deep or wide trees never recurse once per level.

#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/classes.hpp"
#include "platform/deferred_args.hpp"
#include "platform/foldable.hpp"
#include "platform/functor.hpp"
#include "platform/lazy.hpp"
#include "platform/list.hpp"
#include "platform/show.hpp"
#include "platform/teardown.hpp"
#include "platform/traversable.hpp"
#include "platform/types.hpp"

namespace platform {

template <class T>
class Tree;
// Tree as a container of its labels.
struct TreeF {
  template <class A>
  using apply = Tree<A>;
};

// A rose tree: a label and a lazy list of children. Operations are the free interface functions
// (fmap, foldr, traverse, ...) and flatten; walks go in pre-order (a node, then its children from
// the first).
template <class T>
class Tree {
  struct Node {
    Lazy<T> label;
    List<Tree> forest;
  };
  using NodeP = std::shared_ptr<const Node>;

 public:
  using value_type = T;

  // A node with label and children, neither evaluated; or a leaf with the given label.
  Tree(Lazy<T> label, List<Tree> forest)
      : node_(std::make_shared<const Node>(Node{std::move(label), std::move(forest)})) {}
  explicit Tree(const T& label) : Tree(Lazy<T>(label), List<Tree>()) {}
  // Copies share the nodes (constant time); the last reference frees the tree in a loop.
  Tree(const Tree&) = default;
  Tree(Tree&& o) noexcept = default;
  Tree& operator=(const Tree& o) {
    Tree t(o);
    std::swap(node_, t.node_);
    return *this;
  }
  Tree& operator=(Tree&& o) noexcept {
    std::swap(node_, o.node_);
    return *this;
  }
  ~Tree() { release(std::move(node_)); }

  // The label evaluated, the label as stored, and the lazy list of children; constant time.
  [[nodiscard]] const T& rootLabel() const { return node_->label.force(); }
  [[nodiscard]] const Lazy<T>& lazyRootLabel() const { return node_->label; }
  [[nodiscard]] const List<Tree>& subForest() const { return node_->forest; }

  // The number of labels: walks the whole tree (linear, and the tree must be finite).
  [[nodiscard]] Int size() const {
    Int n = 0;
    forEachLazy([&n](const Lazy<T>&) { ++n; });
    return n;
  }
  // A tree always has its root label.
  [[nodiscard]] bool empty() const { return false; }

  // The labels in pre-order with an explicit stack of child lists, so depth costs no C++ stack;
  // dereferencing evaluates the label. A forward iterator: two iterators over one tree are equal
  // at the same position (a tree may hold one subtree at several places).
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;
    iterator() = default;
    explicit iterator(NodeP root) : cur_(std::move(root)) {}
    const T& operator*() const { return cur_->label.force(); }
    const T* operator->() const { return &**this; }
    const Lazy<T>& lazy() const { return cur_->label; }
    iterator& operator++() {
      stack_.push_back(cur_->forest);
      cur_ = nullptr;
      while (!stack_.empty()) {
        List<Tree>& top = stack_.back();
        if (top.null()) {
          stack_.pop_back();
          continue;
        }
        cur_ = top.head().node_;
        List<Tree> rest = top.tail();
        top = std::move(rest);
        break;
      }
      ++pos_;
      return *this;
    }
    iterator operator++(int) {
      iterator r = *this;
      ++*this;
      return r;
    }
    bool operator==(const iterator& o) const { return !cur_ || !o.cur_ ? cur_ == o.cur_ : pos_ == o.pos_; }

   private:
    std::vector<List<Tree>> stack_;
    NodeP cur_;
    Int pos_ = 0;
  };
  [[nodiscard]] iterator begin() const { return iterator(node_); }
  [[nodiscard]] iterator end() const { return iterator(); }

  // Same shape and equal labels (through Eq), compared in pre-order with an explicit stack and
  // stopping at the first difference; equal infinite trees never finish.
  friend bool operator==(const Tree& a, const Tree& b) {
    if (!Eq<T>::eq(a.rootLabel(), b.rootLabel())) return false;
    std::vector<std::pair<List<Tree>, List<Tree>>> stack{{a.subForest(), b.subForest()}};
    while (!stack.empty()) {
      auto& [xs, ys] = stack.back();
      if (xs.null() || ys.null()) {
        if (xs.null() != ys.null()) return false;
        stack.pop_back();
        continue;
      }
      Tree x = xs.head(), y = ys.head();
      List<Tree> xr = xs.tail(), yr = ys.tail();
      xs = std::move(xr);
      ys = std::move(yr);
      if (!Eq<T>::eq(x.rootLabel(), y.rootLabel())) return false;
      stack.emplace_back(x.subForest(), y.subForest());
    }
    return true;
  }

  // Appends the text form (at precedence 0) to out, with an explicit stack; evaluates every
  // label, so the tree must be finite.
  void showInto(std::string& out) const {
    auto open = [&out](const Tree& t) {
      out += "Node {rootLabel = ";
      Show<T>::showsPrec(0, t.rootLabel(), out);
      out += ", subForest = [";
    };
    open(*this);
    std::vector<std::pair<List<Tree>, bool>> stack{{subForest(), true}};
    while (!stack.empty()) {
      auto& [xs, first] = stack.back();
      if (xs.null()) {
        out += "]}";
        stack.pop_back();
        continue;
      }
      if (!first) out += ',';
      first = false;
      Tree t = xs.head();
      List<Tree> rest = xs.tail();
      xs = std::move(rest);
      open(t);
      stack.emplace_back(t.subForest(), true);
    }
  }

 private:
  template <class U>
  friend class Tree;
  friend struct Functor<TreeF>;
  template <class U>
  friend List<U> flatten(const Tree<U>& t);

  // Visits the deferred labels in pre-order.
  template <class F>
  void forEachLazy(F f) const {
    for (auto it = begin(); it != end(); ++it) f(it.lazy());
  }

  struct Walk {
    std::vector<List<Tree>> stack;
  };
  // Each cell advances the shared walk once: a cell's tail exists only after the cell itself
  // was computed, so the steps happen in order.
  static List<T> stream(std::shared_ptr<Walk> w) {
    return List<T>::lazy([w]() -> List<T> {
      while (!w->stack.empty()) {
        List<Tree>& top = w->stack.back();
        if (top.null()) {
          w->stack.pop_back();
          continue;
        }
        Tree t = top.head();
        List<Tree> rest = top.tail();
        top = std::move(rest);
        w->stack.push_back(t.node_->forest);
        return List<T>::cons(t.node_->label, stream(w));
      }
      return List<T>();
    });
  }

  template <class U, class F>
  static Tree<U> mapNode(const std::shared_ptr<F>& f, const Tree& t) {
    Lazy<T> x = t.node_->label;
    List<Tree> ts = t.node_->forest;
    Lazy<U> y = Lazy<U>::defer([f, x]() -> U { return (*f)(elementArg<F, 0>(x)); });
    return Tree<U>(std::move(y), List<Tree<U>>::lazy([f, ts]() {
                     return platform::map([f](const Tree& c) { return mapNode<U>(f, c); }, ts);
                   }));
  }

  // Releases nodes through the per-thread work list, so that a chain of last references is
  // taken apart in a loop rather than by nested destructors.
  static void release(NodeP&& p) {
    if (!p) return;
    detail::Teardown<NodeP>::run([&p](detail::Teardown<NodeP>& t) { t.push(std::move(p)); });
  }

  NodeP node_;
};

// The labels in pre-order as a lazy list, produced on demand.
template <class T>
[[nodiscard]] List<T> flatten(const Tree<T>& t) {
  auto w = std::make_shared<typename Tree<T>::Walk>();
  w->stack.push_back(t.node_->forest);
  return List<T>::cons(t.node_->label, Tree<T>::stream(std::move(w)));
}

// "Node {rootLabel = x, subForest = [...]}", in parentheses above precedence 10.
template <class T>
struct Show<Tree<T>> {
  static void showsPrec(int d, const Tree<T>& t, std::string& out) {
    showParen(d > 10, out, [&] { t.showInto(out); });
  }
};

// Every label, in pre-order, in a loop; the tree must be finite.
template <class T>
struct NFData<Tree<T>> {
  static void rnf(const Tree<T>& t) {
    for (const T& x : t) NFData<T>::rnf(x);
  }
};

// ---- interface tables ---------------------------------------------------------------------------

template <class A>
struct Unapply<Tree<A>> {
  using tag = TreeF;
  using arg = A;
};

// Same shape, every label f(x); labels and child lists are produced on demand. x is passed
// deferred where f takes a Lazy (platform/deferred_args.hpp).
template <>
struct Functor<TreeF> : FunctorDefaults<TreeF> {
  template <class Fn, class A>
  static Tree<CallResultOf<Fn, Elem<A>>> fmap(Fn f, const Tree<A>& t) {
    using U = CallResultOf<Fn, Elem<A>>;
    return Tree<A>::template mapNode<U>(std::make_shared<Fn>(std::move(f)), t);
  }
};

// Labels in pre-order. foldr goes through flatten, each rest deferred; the other folds and
// length walk the whole tree in loops; null is false.
template <>
struct Foldable<TreeF> : FoldableDefaults<TreeF> {
  template <class A>
  static List<A> toList(const Tree<A>& t) {
    return flatten(t);
  }
  template <class Fn, class B, class A>
  static B foldr(Fn f, Lazy<B> z, const Tree<A>& t) {
    return platform::foldr<A, B>(std::move(f), std::move(z), flatten(t));
  }
  template <class Fn, class B, class A>
  static B foldl_(Fn f, B z, const Tree<A>& t) {
    for (const A& x : t) z = f(std::move(z), x);
    return z;
  }
  template <class Fn, class B, class A>
  static B foldl(Fn f, B z, const Tree<A>& t) {
    return foldl_(std::move(f), std::move(z), t);
  }
  template <class Fn, class B, class A>
  static B foldr_(Fn f, B z, const Tree<A>& t) {
    std::vector<Lazy<A>> xs;
    for (auto it = t.begin(); it != t.end(); ++it) xs.push_back(it.lazy());
    for (auto it = xs.rbegin(); it != xs.rend(); ++it) z = f(it->force(), std::move(z));
    return z;
  }
  template <class A>
  static Int length(const Tree<A>& t) {
    return t.size();
  }
  template <class A>
  static bool null(const Tree<A>&) {
    return false;
  }
};

// The label's effect first, then each child's, from the first child (pre-order), in a loop.
template <>
struct Traversable<TreeF> : TraversableDefaults<TreeF> {
  template <class Fn, class A>
  static Applied<TagOf<ResultOf<Fn, A>>, Tree<ArgOf<ResultOf<Fn, A>>>> traverse(Fn f, const Tree<A>& t) {
    using G = TagOf<ResultOf<Fn, A>>;
    using B = ArgOf<ResultOf<Fn, A>>;
    auto gathered = detail::traversable::effectsInOrder<A>(f, [&t](auto visit) {
      for (const A& x : t) visit(x);
    });
    return Functor<G>::fmap([t](const std::vector<B>& bs) { return rebuild(t, bs); }, gathered);
  }

 private:
  // t's shape with the labels bs in pre-order, built bottom up with an explicit stack.
  template <class A, class B>
  static Tree<B> rebuild(const Tree<A>& t, const std::vector<B>& bs) {
    struct Frame {
      std::size_t label;
      List<Tree<A>> rest;  // children still to rebuild
      std::vector<Tree<B>> done;
    };
    std::size_t next = 0;
    std::vector<Frame> stack;
    stack.push_back(Frame{next++, t.subForest(), {}});
    for (;;) {
      Frame& top = stack.back();
      if (!top.rest.null()) {
        Tree<A> c = top.rest.head();
        List<Tree<A>> more = top.rest.tail();
        top.rest = std::move(more);
        stack.push_back(Frame{next++, c.subForest(), {}});
        continue;
      }
      List<Tree<B>> kids;
      for (auto it = top.done.rbegin(); it != top.done.rend(); ++it)
        kids = List<Tree<B>>::cons(Lazy<Tree<B>>(std::move(*it)), std::move(kids));
      Tree<B> built(Lazy<B>(bs[top.label]), std::move(kids));
      stack.pop_back();
      if (stack.empty()) return built;
      stack.back().done.push_back(std::move(built));
    }
  }
};

}  // namespace platform
