/*
 * Sends structured events through spdlog, with one logger per target. emit finds or makes the
 * logger, writes message and fields as one line of text, and leaves the whole event in a
 * thread-local pointer while the sinks run. Loggers and sinks meet in a shared registry, so a sink
 * reaches both existing and later loggers. Capture is a sink that records events while it lives.
 */
#include "vlk_graphics/log.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>

#include "vlk_platform/quote.hpp"

namespace vlk_graphics::log {
namespace {

// The mutex guards both lists. Every logger made here starts with the sinks listed at that moment,
// and add_sink and remove_sink keep the two in step.
struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<spdlog::logger>> loggers;
    std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;
};

Registry& registry() {
    // Never destroyed: events may come from threads that outlive static destruction.
    static Registry* r = new Registry;
    return *r;
}

std::shared_ptr<spdlog::logger> logger_for(std::string_view target) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& logger : r.loggers) {
        if (logger->name() == target) return logger;
    }
    auto logger = std::make_shared<spdlog::logger>(std::string(target), r.sinks.begin(), r.sinks.end());
    // The logger lets every level through, which leaves filtering to the sinks.
    logger->set_level(spdlog::level::trace);
    // The application's own spdlog set-up can find it by name; one it made first is kept.
    try {
        if (!spdlog::get(logger->name())) spdlog::register_logger(logger);
    } catch (const spdlog::spdlog_ex&) {
        // registered by another thread in between: that one stays findable, ours still works
    }
    r.loggers.push_back(logger);
    return logger;
}

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::Trace: return spdlog::level::trace;
        case Level::Debug: return spdlog::level::debug;
        case Level::Info: return spdlog::level::info;
        case Level::Warn: return spdlog::level::warn;
        case Level::Error: return spdlog::level::err;
    }
    return spdlog::level::info;
}

Level from_spdlog(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace: return Level::Trace;
        case spdlog::level::debug: return Level::Debug;
        case spdlog::level::info: return Level::Info;
        case spdlog::level::warn: return Level::Warn;
        // Critical and off have no level of their own here and become Error.
        default: return Level::Error;
    }
}

// The event being emitted on this thread, so that a capturing sink gets its fields whole.
thread_local const Event* current_event = nullptr;

}  // namespace

void emit(Level level, std::string_view target, std::string_view message, std::vector<Field> fields) {
    auto logger = logger_for(target);
    if (logger->sinks().empty()) return;  // no receiver: nothing to format
    Event event{level, std::string(target), std::string(message), std::move(fields)};
    // Fields follow the message as name=value: "loaded" with a field n of 3 becomes "loaded n=3".
    std::string text = event.message;
    for (const Field& f : event.fields) {
        text += ' ';
        text += f.name;
        text += '=';
        text += f.value;
    }
    current_event = &event;
    // The text is passed as an argument, so braces in it are not read as format fields. The sinks
    // run on this thread before log returns, which is why a pointer to the local event is enough;
    // it is cleared before the event goes away.
    logger->log(to_spdlog(level), "{}", text);
    current_event = nullptr;
}

Field quoted(std::string name, std::string_view value) { return Field{std::move(name), vlk_platform::quote(value)}; }

// One lock covers both steps, so a logger made at the same time can't miss the sink or get it
// twice.
void add_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& logger : r.loggers) logger->sinks().push_back(sink);
    r.sinks.push_back(std::move(sink));
}

void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& logger : r.loggers) std::erase(logger->sinks(), sink);
    std::erase(r.sinks, sink);
}

// base_sink holds mutex_ while it calls sink_it_, so snapshot takes the same mutex and returns a
// copy.
struct Capture::Sink : spdlog::sinks::base_sink<std::mutex> {
    std::vector<Event> snapshot() {
        std::lock_guard lock(mutex_);
        return events;
    }

protected:
    std::vector<Event> events;

    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::string name(msg.logger_name.data(), msg.logger_name.size());
        // The name check keeps a message from another logger, written while an event is being
        // emitted, from being recorded as that event. Messages logged directly through spdlog have
        // no fields and keep their text alone.
        if (current_event && current_event->target == name) {
            events.push_back(*current_event);
        } else {
            events.push_back(Event{from_spdlog(msg.level), std::move(name),
                                   std::string(msg.payload.data(), msg.payload.size()), {}});
        }
    }
    void flush_() override {}
};

// Recording starts here and ends in the destructor; the registry's share of the sink is dropped
// there.
Capture::Capture() : sink_(std::make_shared<Sink>()) { add_sink(sink_); }

Capture::~Capture() { remove_sink(sink_); }

std::vector<Event> Capture::events() const { return sink_->snapshot(); }

std::vector<Event> Capture::events(std::string_view target) const {
    std::vector<Event> out = events();
    std::erase_if(out, [&](const Event& e) { return e.target != target; });
    return out;
}

}  // namespace vlk_graphics::log
