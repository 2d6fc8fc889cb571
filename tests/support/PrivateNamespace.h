#pragma once

#include <QStringList>

// A test that needs root's powers over the network or the mounts runs itself again, in
// a child process, inside a private network and mount namespace (ns-run.sh): only the
// loopback interface exists there, the given host names resolve to 127.0.0.1 (and
// localhost to ::1 before 127.0.0.1), every other name fails at once, and whatever the
// test mounts goes away with the namespace.
//
//   TEST(Suite, Name)
//   {
//       if (!PrivateNamespace::inside()) {
//           PrivateNamespace::runCurrentTestInside();
//           return;
//       }
//       ... the test itself ...
//   }
namespace PrivateNamespace {

// Whether this process is the run inside the namespace.
bool inside();

// Runs the current test alone inside a namespace and takes over its outcome: a failure
// inside fails the test here (with the inner output), a skip inside skips it. Where no
// namespace can be made (no root, no unshare) the test is skipped with the reason.
void runCurrentTestInside(const QStringList &hostNames = {}, int timeoutMs = 120000);

} // namespace PrivateNamespace
