// A controllable rand() for the unit tests. The test executable defines
// rand() itself, which takes precedence over the C library's, so every draw
// the modules take passes through here: it is counted, and while a script
// of raw draws is queued it returns those, in order. With no script it
// passes through to the C library's generator, so srand() works as usual.
#pragma once

#include <functional>
#include <initializer_list>

namespace scripted_rand {

// Queues raw draws for the next calls of rand().
void script(std::initializer_list<int> draws);
// Draws still queued.
int remaining();
// Calls of rand() since the last reset_count().
long count();
void reset_count();
// Calls `look` before each later call of rand() (none once it is empty), so
// that a test can see what a module shows between two of its draws.
void before_each(std::function<void()> look);

}  // namespace scripted_rand
