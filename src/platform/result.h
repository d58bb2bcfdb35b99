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

// An operation's answer: a value, or a failure with a readable reason. Never an exception.
template <class T>
struct Result {
    std::optional<T> value;
    FailureKind kind = FailureKind::None;
    QString error;

    static Result ok(T v)
    {
        Result r;
        r.value = std::move(v);
        return r;
    }
    static Result fail(FailureKind k, QString reason)
    {
        Result r;
        r.kind = k;
        r.error = std::move(reason);
        return r;
    }
    // The failure of another step (a Result of any type, or a Status), passed on unchanged.
    template <class Failed>
    static Result fail_from(const Failed &other)
    {
        return fail(other.kind, other.error);
    }
    explicit operator bool() const { return value.has_value(); }
    const T &operator*() const { return *value; }
    const T *operator->() const { return &*value; }
};

// The answer of a step that only gets something done: done, or a failure with a readable reason.
struct Status {
    bool done = false;
    FailureKind kind = FailureKind::None;
    QString error;

    static Status ok()
    {
        Status s;
        s.done = true;
        return s;
    }
    static Status fail(FailureKind k, QString reason)
    {
        Status s;
        s.kind = k;
        s.error = std::move(reason);
        return s;
    }
    template <class Failed>
    static Status fail_from(const Failed &other)
    {
        return fail(other.kind, other.error);
    }
    explicit operator bool() const { return done; }
};
