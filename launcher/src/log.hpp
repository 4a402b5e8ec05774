#pragma once
// The launcher's loggers, one per module path, and the timing of the steps of
// an install or a repair.

#include <chrono>
#include <memory>
#include <string_view>

#include <spdlog/logger.h>

namespace launcher {

// The logger of that name, made (without a sink: whoever wants its events adds
// one) and registered on first use.
std::shared_ptr<spdlog::logger> named_log(std::string_view name);

// Each step of an install or a repair (download, unpack, tree check, staged
// copies, swap, clean-up) logs its time here at debug level as
// "<step>: <seconds> s", so that a slow install shows which step was slow.
inline constexpr std::string_view steps_log_name = "launcher::steps";

// Times one step from its start to `end`, or to the end of its scope.
class TimedStep {
public:
    explicit TimedStep(std::string_view name);
    ~TimedStep() { end(); }
    TimedStep(const TimedStep&) = delete;
    TimedStep& operator=(const TimedStep&) = delete;
    // Logs the time once; later calls do nothing.
    void end();

private:
    std::string_view name_;
    std::chrono::steady_clock::time_point start_;
    bool ended_ = false;
};

}  // namespace launcher
