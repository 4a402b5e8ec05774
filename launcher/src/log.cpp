/*
 * Finds or creates loggers in spdlog's registry by name, and writes the duration of a step to one
 * of them.
 */
#include "log.hpp"

#include <string>

#include <spdlog/spdlog.h>

namespace launcher {

std::shared_ptr<spdlog::logger> named_log(std::string_view name) {
    const std::string key(name);
    if (auto found = spdlog::get(key)) return found;
    auto made = std::make_shared<spdlog::logger>(key);
    try {
        // Registering throws when the name is taken, so two threads racing here end up with the
        // same logger.
        spdlog::register_logger(made);
    } catch (const spdlog::spdlog_ex&) {
        // Another thread registered it first.
        if (auto found = spdlog::get(key)) return found;
    }
    return made;
}

// The name is only viewed, so its text must outlive the step.
TimedStep::TimedStep(std::string_view name) : name_(name), start_(std::chrono::steady_clock::now()) {}

void TimedStep::end() {
    if (ended_) return;
    ended_ = true;
    static const auto log = named_log(steps_log_name);
    if (!log->should_log(spdlog::level::debug)) return;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start_;
    log->debug("{}: {:.6f} s", name_, took.count());
}

}  // namespace launcher
