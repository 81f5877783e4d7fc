#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <variant>

// What an operation gives back: its value, or the problem that stopped it.
// A problem has a cause a program can act on (group, count, map to an exit
// status) and the sentence the user reads.

template <typename TCause> struct TProblem
{
    TCause Cause;
    QString Text;
};

template <typename T, typename TCause> class TResult
{
public:
    TResult(T value) : m_result(std::move(value)) {}
    TResult(TProblem<TCause> problem) : m_result(std::move(problem)) {}

    // True when the operation gave its value.
    explicit operator bool() const { return m_result.index() == 0; }
    // The value; only when the operation gave one.
    const T &Value() const { return std::get<0>(m_result); }
    T &Value() { return std::get<0>(m_result); }
    // The problem; only when the operation gave no value.
    const TProblem<TCause> &Problem() const { return std::get<1>(m_result); }

private:
    std::variant<T, TProblem<TCause>> m_result;
};

// An operation that gives nothing back but whether it could do its work.
template <typename TCause> class TResult<void, TCause>
{
public:
    TResult() = default;
    TResult(TProblem<TCause> problem) : m_problem(std::move(problem)) {}

    explicit operator bool() const { return !m_problem; }
    const TProblem<TCause> &Problem() const { return *m_problem; }

private:
    std::optional<TProblem<TCause>> m_problem;
};
