#pragma once

#include <vornik/LogBound.h>

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace bvo {
namespace osmero {

// The one way a call reaches an object that lives on another thread: at
// once when the caller is on the object's thread, otherwise posted to it.
// A caller that waits blocks until the object's thread has run the call, so
// that thread must turn its event loop and must not wait for the caller; a
// call that is not waited for is dropped when the object goes first.
class OwnerThread
{
public:
    enum Wait { DontWait, WaitForIt };

    // Whether the calling thread is the one `object` lives on.
    static bool isCurrent(const QObject* object);

    // Runs `call()` on `object`'s thread.
    template <typename Call>
    static void run(QObject* object, Wait wait, Call&& call)
    {
        if (wait == DontWait || isCurrent(object)) {
            QMetaObject::invokeMethod(object, std::forward<Call>(call), connection(object, wait));
            return;
        }
        QMetaObject::invokeMethod(object, underCallersBound(std::forward<Call>(call)), connection(object, wait));
    }

    // Runs `call()` on `object`'s thread and waits for its result (a value
    // initialized one when the call could not be made).
    template <typename Call>
    static auto result(QObject* object, Call&& call) -> decltype(call())
    {
        decltype(call()) value{};
        QMetaObject::invokeMethod(object, underCallersBound(std::forward<Call>(call)), connection(object, WaitForIt),
                                  &value);
        return value;
    }

private:
    static Qt::ConnectionType connection(const QObject* object, Wait wait);

    // The caller waits while the call runs for it: what the call logs
    // counts against the bound the caller's thread stands under (a
    // script's).
    template <typename Call>
    static auto underCallersBound(Call&& call)
    {
        return [bound = bvo::LogBound::current(), call = std::forward<Call>(call)]() mutable {
            const bvo::LogBound::Scope scope(bound);
            return call();
        };
    }
};

} // namespace osmero
} // namespace bvo
