// Test databases on both backends: SQLite in a temporary file and PostgreSQL on the server that
// the test script starts (LIQCNV_TEST_PG holds its URI; without it the PostgreSQL cases skip).
// Each test process gets its own PostgreSQL schema, so parallel test processes never meet.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "liqcnv/liqcnv.hpp"

namespace liqcnv::test {

// "sqlite" and "postgres".
std::vector<std::string> backends();

// Scripted host: answers questions from a list (OK when the list runs out: `otherwise`) and
// records what was asked, shown and copied.
class ScriptedHost : public Host {
  public:
    std::vector<bool> answers;
    bool otherwise = true;
    std::vector<std::string> asked, shown, copied;
    int redisplays = 0;
    bool ask(const std::string& caption, const std::string& text) override;
    void message(const std::string& caption, const std::string& text) override;
    void redisplay() override { ++redisplays; }
    void cursor(bool) override {}
    void clipboard(const std::string& text) override { copied.push_back(text); }
};

// Fixture: a fresh database with the schema, fresh globals, module state and trace file.
class DbTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override;
    void TearDown() override;

    // URL of this test's database (for the liqcnv command).
    std::string url() const { return url_; }
    bool pg() const { return GetParam() == "postgres"; }
    // Lines of the trace file so far.
    std::vector<std::string> trace_lines() const;
    std::string trace_path() const { return trace_; }
    // Adds the buffer as a row; fails the test on an error.
    template <class R>
    void put(R& buf) {
        ASSERT_EQ(db::add(buf), 0) << db::error_text();
    }
    // Runs a statement shown as text; returns the rows' first column as texts.
    std::vector<std::string> column(const std::string& sql);
    // Number of MLC rows.
    int64_t mlc_rows();
    // The MLC rows of a convenio, each as one text of every column but the key, sorted: what
    // two liquidations of the same data must agree on, whatever keys they drew.
    std::vector<std::string> mlc_contents(const std::string& convenio);
    // A trigger that refuses every deletion from MLC with the text "kept".
    void refuse_mlc_deletions();
    // The same for every `statement` ("DELETE", "INSERT" or "UPDATE") of a table, and its end.
    void refuse(const std::string& statement, const std::string& table);
    void lift_refusal(const std::string& statement, const std::string& table);
    // Recreates a table, rows kept, without the types and constraints `liqcnv init` gives it (on
    // SQLite not STRICT), as a database another program created: it then stores what it is given.
    void as_other_program(const std::string& table);

    ScriptedHost host_;

  private:
    std::string url_, file_, trace_;
};

// Parameterised over both backends.
#define LIQCNV_ON_BOTH_BACKENDS(Suite)                                                   \
    INSTANTIATE_TEST_SUITE_P(Db, Suite, ::testing::ValuesIn(::liqcnv::test::backends()), \
                             [](const auto& info) { return info.param; })

// Base URI of the PostgreSQL server plus this process's schema; "" when there is none.
std::string pg_url();

// A lock another program holds on the database: `take` run on a connection of a thread of its
// own, which holds what it took until release() (or the destructor), or until `hold` has passed,
// and then closes the connection. The test fails when `take` fails.
class HeldLock {
  public:
    HeldLock(const std::string& url, std::function<void()> take,
             std::chrono::milliseconds hold = std::chrono::seconds(60));
    ~HeldLock() { release(); }
    void release();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

  private:
    std::promise<void> release_;
    std::thread holder_;
};

}  // namespace liqcnv::test
