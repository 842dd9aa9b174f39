#pragma once
// How long a test waits for a state (a decode, a window, a timer's tick, a bus
// reply) before it fails. Only a failing test waits this long; a passing one goes
// on the moment the state is reached, so the figure is generous on purpose: a
// test asserts what happens, never how fast, and CI machines run under load.
namespace testsupport {
constexpr int kPatienceMs = 60000;
}
