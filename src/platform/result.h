#pragma once

#include <QString>

#include <optional>
#include <utility>

// What kind of step failed, so that a caller can decide (end the process, or show a box).
enum class FailureKind {
    None,
    Status,      // the peer answered with an unexpected HTTP status
    Transport,   // no reply: connection, TLS, time-out
    Unreadable,  // a reply that is not what the protocol says (not JSON, a member missing)
    Refused,     // the peer answered, and said no
    Local,       // a failure on this machine: disk, file, settings
    Cancelled,   // the user stopped it
};

// The failure half of every answer: what kind of step failed and why. `headline` is the
// failure's own ERROR line when the step logged one before the reason (such as "Please check
// the net, can not connect the api!"); empty when the reason says it all.
template <class Answer>
struct Failable {
    FailureKind kind = FailureKind::None;
    QString error;
    QString headline;

    static Answer fail(FailureKind k, QString reason, QString headline = QString())
    {
        Answer a;
        a.kind = k;
        a.error = std::move(reason);
        a.headline = std::move(headline);
        return a;
    }
    // The failure of another step (a Result of any type, or a Status), passed on unchanged.
    template <class Failed>
    static Answer fail_from(const Failed &other)
    {
        return fail(other.kind, other.error, other.headline);
    }
};

// An operation's answer: a value, or a failure with a readable reason. Never an exception.
// Dropping one unseen is a compile error; a caller that has no use for it says so with a cast
// to void and the reason beside it.
template <class T>
struct [[nodiscard]] Result : Failable<Result<T>> {
    std::optional<T> value;

    static Result ok(T v)
    {
        Result r;
        r.value = std::move(v);
        return r;
    }
    explicit operator bool() const { return value.has_value(); }
    const T &operator*() const { return *value; }
    const T *operator->() const { return &*value; }
};

// The answer of a step that only gets something done: done, or a failure with a readable reason.
// Like Result, never dropped unseen.
struct [[nodiscard]] Status : Failable<Status> {
    bool done = false;

    static Status ok()
    {
        Status s;
        s.done = true;
        return s;
    }
    explicit operator bool() const { return done; }
};

// A failure of the network: the peer answered with another status, or no reply arrived.
inline bool is_network_failure(FailureKind kind)
{
    return kind == FailureKind::Status || kind == FailureKind::Transport;
}

// What a user is shown of a failure: its headline, when it has one, above the reason.
template <class Failed>
QString failure_text(const Failed &failure)
{
    if (failure.headline.isEmpty())
        return failure.error;
    return failure.headline + QLatin1Char('\n') + failure.error;
}
