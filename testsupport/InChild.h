#pragma once

#include <QByteArray>

#include <functional>

// Runs `work` in a child process forked from this one and returns what it
// returned, or "crashed" when the child did not end normally: for what a
// test must not do to itself, such as giving up root's rights for good.
// The child leaves with _exit: nothing of the test runs there but `work`.
QByteArray inChild(const std::function<QByteArray()>& work);
