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

// The failure half of every answer: what kind of step failed and why.
template <class Answer>
struct Failable {
    FailureKind kind = FailureKind::None;
    QString error;

    static Answer fail(FailureKind k, QString reason)
    {
        Answer a;
        a.kind = k;
        a.error = std::move(reason);
        return a;
    }
    // The failure of another step (a Result of any type, or a Status), passed on unchanged.
    template <class Failed>
    static Answer fail_from(const Failed &other)
    {
        return fail(other.kind, other.error);
    }
};

// An operation's answer: a value, or a failure with a readable reason. Never an exception.
template <class T>
struct Result : Failable<Result<T>> {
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
struct Status : Failable<Status> {
    bool done = false;

    static Status ok()
    {
        Status s;
        s.done = true;
        return s;
    }
    explicit operator bool() const { return done; }
};
