#pragma once

#include <QByteArray>

#include <functional>

// Runs `work` in a forked child of the test and returns what it answered, or
// "crashed" when the child died or could not say it all. What the child
// changes of its process (its ids, its terminal, its environment) stays
// with it. Fork only while the test runs one thread.
QByteArray inChild(const std::function<QByteArray()>& work);
