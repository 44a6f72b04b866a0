// Stack segments for deep evaluation, the per-thread work list that frees deferred values, and
// the sleep of a thread waiting for a value another one computes.
#include "platform/stack_segments.hpp"

#include "platform/once.hpp"

#include <pthread.h>
#ifdef __linux__
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <time.h>
#else
#include <chrono>
#endif
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/detail/sanitizers.hpp"

#if PLATFORM_ASAN
#include <sanitizer/common_interface_defs.h>
#define PLATFORM_ASAN_FIBERS 1
#endif

namespace platform::detail {

constinit thread_local std::uintptr_t stackFloor [[gnu::tls_model("initial-exec")]] = UINTPTR_MAX;
constinit thread_local FreeList freeList [[gnu::tls_model("initial-exec")]] = {nullptr, false};

namespace {

// Room kept free below the floor: what code between two nesting checks may use (a frame of
// user code, a library call, a signal handler).
constexpr std::size_t kHeadroom = 256 * 1024;
constexpr std::size_t kSegmentSize = 2 * 1024 * 1024;  // including one guard page
constexpr int kCachedSegments = 4;

// Per-thread state. Plain data with constant initialisation, so that it stays usable while
// other thread-local objects are destroyed; the cache is emptied by ThreadExit.
struct Segment {
  char* base;  // lowest address of the mapping; its first page is the guard
};
struct ThreadStacks {
  bool known;    // the thread's own stack bounds have been read
  bool exiting;  // thread-local objects are being destroyed: no caching
  bool exitHookSet;
  int cached;
  Segment cache[kCachedSegments];
};
constinit thread_local ThreadStacks tls [[gnu::tls_model("initial-exec")]]{};

long pageSize() {
  static const long size = sysconf(_SC_PAGESIZE);
  return size;
}

// The floor on the thread's own stack: its lowest address plus the headroom.
std::uintptr_t threadFloor() {
  pthread_attr_t attr;
  void* low = nullptr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
  }
  if (!low) return UINTPTR_MAX;  // unknown bounds: every deep step goes to a segment
  return reinterpret_cast<std::uintptr_t>(low) + kHeadroom;
}

void unmapSegment(Segment s) { munmap(s.base, kSegmentSize); }

struct ThreadExit {
  ~ThreadExit() {
    tls.exiting = true;
    while (tls.cached > 0) unmapSegment(tls.cache[--tls.cached]);
  }
};

bool takeSegment(Segment& out) {
  if (tls.cached > 0) {
    out = tls.cache[--tls.cached];
    return true;
  }
  void* p = mmap(nullptr, kSegmentSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                 -1, 0);
  if (p == MAP_FAILED) return false;
  // A guard page, so that running off the end faults instead of writing over other memory.
  mprotect(p, static_cast<std::size_t>(pageSize()), PROT_NONE);
  out = Segment{static_cast<char*>(p)};
  if (!tls.exitHookSet && !tls.exiting) {
    tls.exitHookSet = true;
    thread_local ThreadExit hook;
    (void)hook;
  }
  return true;
}

void giveSegment(Segment s) {
  if (tls.cached < kCachedSegments && !tls.exiting)
    tls.cache[tls.cached++] = s;
  else
    unmapSegment(s);
}

}  // namespace

// callOnStack(arg, fn, top): calls fn(arg) with the stack pointer at top, then returns on the
// caller's stack. The frame pointer keeps the caller's stack pointer, and the unwind
// information describes the frame through it, so debuggers walk from the segment back.
extern "C" void platform_call_on_stack(void* arg, void (*fn)(void*), void* top);

#if defined(__x86_64__)
asm(R"(
  .text
  .p2align 4
  .globl platform_call_on_stack
  .hidden platform_call_on_stack
  .type platform_call_on_stack, @function
platform_call_on_stack:
  .cfi_startproc
  endbr64
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  movq %rdx, %rsp
  callq *%rsi
  movq %rbp, %rsp
  popq %rbp
  .cfi_def_cfa %rsp, 8
  ret
  .cfi_endproc
  .size platform_call_on_stack, .-platform_call_on_stack
)");
#define PLATFORM_HAVE_CALL_ON_STACK 1
#elif defined(__aarch64__)
asm(R"(
  .text
  .p2align 2
  .globl platform_call_on_stack
  .hidden platform_call_on_stack
  .type platform_call_on_stack, %function
platform_call_on_stack:
  .cfi_startproc
  stp x29, x30, [sp, #-16]!
  .cfi_def_cfa_offset 16
  .cfi_offset x29, -16
  .cfi_offset x30, -8
  mov x29, sp
  .cfi_def_cfa_register x29
  mov sp, x2
  blr x1
  mov sp, x29
  .cfi_def_cfa sp, 16
  ldp x29, x30, [sp], #16
  .cfi_def_cfa_offset 0
  ret
  .cfi_endproc
  .size platform_call_on_stack, .-platform_call_on_stack
)");
#define PLATFORM_HAVE_CALL_ON_STACK 1
#endif

namespace {

// What runs on the segment: the sanitizer is told of each switch, and the caller's floor is
// put back before returning.
struct Switch {
  void (*fn)(void*);
  void* arg;
  const void* callerBottom;
  std::size_t callerSize;
  void* callerFakeStack;
};

void onSegment(void* p) {
  auto* sw = static_cast<Switch*>(p);
#ifdef PLATFORM_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &sw->callerBottom, &sw->callerSize);
#endif
  sw->fn(sw->arg);
#ifdef PLATFORM_ASAN_FIBERS
  // The segment's frames are finished: its fake stack (if any) goes with them.
  __sanitizer_start_switch_fiber(nullptr, sw->callerBottom, sw->callerSize);
#endif
}

}  // namespace

bool callWithStack(void (*fn)(void*), void* arg) noexcept {
  if (!tls.known) {
    tls.known = true;
    stackFloor = threadFloor();
    if (!stackRunningLow()) {
      fn(arg);
      return true;
    }
  }
#ifdef PLATFORM_HAVE_CALL_ON_STACK
  Segment seg;
  if (!takeSegment(seg)) return false;
  const std::uintptr_t savedFloor = stackFloor;
  const auto guard = static_cast<std::size_t>(pageSize());
  stackFloor = reinterpret_cast<std::uintptr_t>(seg.base) + guard + kHeadroom;
  Switch sw{fn, arg, nullptr, 0, nullptr};
  char* top = seg.base + kSegmentSize;  // 16-byte aligned: the mapping is page aligned
#ifdef PLATFORM_ASAN_FIBERS
  __sanitizer_start_switch_fiber(&sw.callerFakeStack, seg.base + guard, kSegmentSize - guard);
#endif
  platform_call_on_stack(&sw, &onSegment, top);
#ifdef PLATFORM_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(sw.callerFakeStack, nullptr, nullptr);
#endif
  stackFloor = savedFloor;
  giveSegment(seg);
#else
  fn(arg);
#endif
  return true;
}

// ---- waiting for a value another thread computes ----------------------------------------------

alignas(64) constinit std::atomic<std::uint32_t> onceSleepers[kOnceStripes] = {};

namespace {
// The word, where the futex sleeps.
int* futexWord(OnceState& w) {
  static_assert(sizeof(OnceState) == sizeof(int));
  return reinterpret_cast<int*>(&w);
}

// A full fence in every running thread of the process (see once.hpp); false when the system
// cannot give one.
bool processBarrier() noexcept {
#if defined(__linux__) && defined(SYS_membarrier)
  auto enroll = [] { return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0; };
  auto barrier = [] { return syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0; };
  static const bool enrolled = enroll();
  if (!enrolled) return false;
  // A child process after fork may have to enroll again.
  return barrier() || (errno == EPERM && enroll() && barrier());
#else
  return false;
#endif
}

// The threads sleeping on a running computation: each one's token and the word it waits on.
// Entries are added and removed under the lock, so while a detecting thread holds it, every
// listed thread is inside its wait and cannot end the computations it runs.
struct Sleepers {
  std::mutex lock;
  std::unordered_map<std::uint32_t, const OnceState*> waitingOn;
};
Sleepers& sleepers() {
  static Sleepers* s = new Sleepers;  // never destroyed: threads may wait during exit
  return *s;
}

// True when the computation run by owner waits, through a chain of sleeping threads, for a
// computation run by me. Called with the lock held: each link read is fixed until it is released
// (a listed thread runs its computations on, and cannot leave its wait), so a chain that ends at
// me is a cycle in which every thread would wait for ever.
bool waitsForMe(const Sleepers& sl, std::uint32_t owner, std::uint32_t me) {
  for (std::size_t steps = 0; steps <= sl.waitingOn.size(); ++steps) {
    if (owner == me) return true;
    auto it = sl.waitingOn.find(owner);
    if (it == sl.waitingOn.end()) return false;  // owner is running: it will finish
    owner = it->second->load(std::memory_order_acquire);
    if (owner < OnceWord::FirstToken || (owner & OnceWord::Biased))
      return false;  // not running: that sleeper is about to wake
  }
  return false;  // a cycle of other threads: one of them reports it
}
}  // namespace

void onceWait(OnceState& w, std::uint32_t s) {
  // s was read before this thread had a token: read it again once it has one.
  if (onceTokenWord == 0) {
    (void)onceToken();
    return;
  }
  const std::uint32_t me = onceTokenWord;
  if (s == me) throwLazyLoop();
  // Most computations are short: spin a little before paying for the barrier and the sleep.
  for (int i = 0; i < 256; ++i) {
    if (w.load(std::memory_order_acquire) != s) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }
  Sleepers& sl = sleepers();
  {
    std::lock_guard<std::mutex> g(sl.lock);
    if (waitsForMe(sl, s, me)) throwLazyLoop();
    sl.waitingOn.emplace(me, &w);
  }
  std::atomic<std::uint32_t>& stripe = onceStripe(&w);
  stripe.fetch_add(1, std::memory_order_seq_cst);
  const bool exact = processBarrier();
#ifdef __linux__
  const auto expected = static_cast<int>(s);
  const bool timed = !exact;
#endif
  long step = 50'000;
  while (w.load(std::memory_order_acquire) == s) {
#ifdef __linux__
    timespec t{0, step};
    syscall(SYS_futex, futexWord(w), FUTEX_WAIT_PRIVATE, expected, timed ? &t : nullptr, nullptr, 0);
#else
    std::this_thread::sleep_for(std::chrono::nanoseconds(step));
#endif
    if (step < 20'000'000) step *= 2;
  }
  stripe.fetch_sub(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> g(sl.lock);
  sl.waitingOn.erase(me);
}

// ---- claiming without a read-modify-write (once.hpp) ----------------------------------------------

constinit thread_local OnceOwner* onceOwner [[gnu::tls_model("initial-exec")]] = nullptr;
constinit thread_local std::uint32_t onceBias [[gnu::tls_model("initial-exec")]] = 0;
constinit thread_local std::uint32_t onceTokenWord [[gnu::tls_model("initial-exec")]] = 0;

namespace {
// Tokens of live threads: numbers from 1 up, each handed out once until the numbers run out;
// from then on the ones given back by ended threads, oldest first. A word read a while ago that
// names an ended thread's token so never names a live thread instead.
constexpr std::uint32_t kTokens = 1u << 29;
struct Tokens {
  std::mutex lock;
  std::uint32_t next = 1;
  std::deque<std::uint32_t> spare;  // kept once half the numbers are used
};
Tokens& tokens() {
  static Tokens* t = new Tokens;  // never destroyed: threads may end during exit
  return *t;
}
struct TokenExit {
  ~TokenExit() {
    const std::uint32_t t = onceTokenWord;
    onceTokenWord = 0;
    Tokens& ts = tokens();
    std::lock_guard<std::mutex> g(ts.lock);
    if (t != 0 && ts.next > kTokens / 2) ts.spare.push_back(t >> 3);
  }
};
}  // namespace

std::uint32_t onceTokenSlow() {
  Tokens& ts = tokens();
  std::uint32_t n = 0;
  {
    std::lock_guard<std::mutex> g(ts.lock);
    if (ts.next < kTokens) {
      n = ts.next++;
    } else {
      if (ts.spare.empty()) std::terminate();  // more live threads than tokens
      n = ts.spare.front();
      ts.spare.pop_front();
    }
  }
  thread_local TokenExit hook;
  (void)hook;
  onceTokenWord = n << 3;
  return onceTokenWord;
}

namespace {
// The table of owner records. A revoked record is never handed out again; a thread that finds
// none left makes Pending cells, claimed by a compare-and-swap.
constexpr std::size_t kOwners = 1024;
struct Owners {
  std::mutex lock;
  std::size_t used = 0;   // records[used..] never handed out
  std::size_t spare = 0;  // free[0..spare) given back by threads that ended
  OnceOwner* free[kOwners];
  OnceOwner records[kOwners];
};
Owners& owners() {
  static Owners* o = new Owners;  // never destroyed: cells name its records
  return *o;
}
// The pending word biased to record o, and back.
std::uint32_t biasOf(const OnceOwner* o) {
  return (static_cast<std::uint32_t>(o - owners().records + 1) << 3) | OnceWord::Biased;
}
OnceOwner* recordOf(std::uint32_t s) { return &owners().records[(s >> 3) - 1]; }

constinit thread_local bool ownerTried [[gnu::tls_model("initial-exec")]] = false;

// Gives the record back when the thread ends, unless it was revoked.
struct OwnerExit {
  ~OwnerExit() {
    OnceOwner* o = onceOwner;
    onceOwner = nullptr;
    onceBias = 0;
    if (!o || o->revoked.load(std::memory_order_acquire) != 0) return;
    Owners& t = owners();
    std::lock_guard<std::mutex> g(t.lock);
    t.free[t.spare++] = o;
  }
};

// Once per thread: a record, when one is left and the process barrier works.
void adoptOwner() {
  ownerTried = true;
  if (!processBarrier()) return;
  Owners& t = owners();
  OnceOwner* o = nullptr;
  {
    std::lock_guard<std::mutex> g(t.lock);
    while (!o && t.spare > 0) {
      o = t.free[--t.spare];
      if (o->revoked.load(std::memory_order_acquire) != 0) o = nullptr;
    }
    if (!o && t.used < kOwners) o = &t.records[t.used++];
  }
  if (!o) return;
  (void)onceToken();  // the claim by plain stores stores it
  thread_local OwnerExit hook;
  (void)hook;
  onceOwner = o;
  onceBias = biasOf(o);
}

// Returns once o is revoked: its owner claims no more cells with plain stores.
void revoke(OnceOwner* o) {
  std::uint32_t r = 0;
  if (o->revoked.compare_exchange_strong(r, 1, std::memory_order_acq_rel)) {
    (void)processBarrier();  // works: records are handed out only where it does
    o->revoked.store(2, std::memory_order_release);
    return;
  }
  while (o->revoked.load(std::memory_order_acquire) != 2) std::this_thread::yield();
}
}  // namespace

bool onceClaimSlow(OnceState& w, std::uint32_t s) {
  if (s & OnceWord::Biased) {
    OnceOwner* o = recordOf(s);
    revoke(o);
    if (o == onceOwner) {  // this thread's own record, revoked by another
      onceOwner = nullptr;
      onceBias = 0;
    }
    // The owner may have announced this word before the revocation: let it store its token.
    while (o->claiming.load(std::memory_order_acquire) == &w && w.load(std::memory_order_acquire) == s)
      std::this_thread::yield();
  } else if (!ownerTried) {
    adoptOwner();
  }
  return w.compare_exchange_strong(s, onceToken(), std::memory_order_acquire, std::memory_order_acquire);
}

void onceWake(OnceState& w) noexcept {
#ifdef __linux__
  syscall(SYS_futex, futexWord(w), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
#else
  (void)w;
#endif
}

}  // namespace platform::detail
