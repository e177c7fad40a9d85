#include "scripted_rand.h"

#include <dlfcn.h>

#include <deque>
#include <utility>

namespace {

// Built on first use, so that nothing can throw before main.
std::deque<int> &queued() {
  static std::deque<int> draws;
  return draws;
}
long calls = 0;
std::function<void()> &look_before() {
  static std::function<void()> look;
  return look;
}

int library_rand() {
  using rand_fn = int (*)();
  static const auto real = reinterpret_cast<rand_fn>(dlsym(RTLD_NEXT, "rand"));
  return real();
}

}  // namespace

extern "C" int rand() noexcept {
  calls++;
  if (look_before()) {
    look_before()();
  }
  if (!queued().empty()) {
    const int r = queued().front();
    queued().pop_front();
    return r;
  }
  return library_rand();
}

namespace scripted_rand {

void script(std::initializer_list<int> draws) {
  queued().insert(queued().end(), draws.begin(), draws.end());
}
int remaining() { return static_cast<int>(queued().size()); }
long count() { return calls; }
void reset_count() { calls = 0; }
void before_each(std::function<void()> look) {
  look_before() = std::move(look);
}

}  // namespace scripted_rand
