#pragma once

#include <filesystem>
#include <string>

#include "vorlix_testing/scoped_env.hpp"
#include "vorlix_testing/temp_dir.hpp"

namespace vorlix_testing {

// Stand-ins for the system tools that the code under test starts, put first on
// PATH for the life of the value. Every call of a stand-in appends its arguments,
// one a line, and a line "--" to the shared call record; keeps its environment
// (the output of `env`) and where its standard output and standard error went;
// then runs its own shell lines.
class StandIns {
public:
    StandIns();

    // A stand-in called `name` that ends with the shell lines of `behaviour`
    // (exit status 0 when they set none).
    void add(const std::string& name, const std::string& behaviour = "");

    // Every call of every stand-in so far, in order.
    std::string calls() const;
    // The environment of the last call of `name`, one "NAME=value" a line.
    std::string environment(const std::string& name) const;
    // The targets of standard output and standard error of the last call of `name`,
    // one a line ("/dev/null" when discarded).
    std::string streams(const std::string& name) const;

private:
    TempDir dir_;
    ScopedEnv env_;
};

}  // namespace vorlix_testing
