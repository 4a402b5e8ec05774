#pragma once
// The renderer's structured, levelled events. Each event has a target (its module path,
// "vlk_graphics::font"), a message and named fields. There is one spdlog logger per target,
// registered under the target's name; none has a sink until a receiver is installed, and
// nothing in the library installs one.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace spdlog::sinks {
class sink;
}

namespace vlk_graphics::log {

enum class Level { Trace, Debug, Info, Warn, Error };

struct Field {
    std::string name;
    std::string value;  // already in its display or debug form

    friend bool operator==(const Field&, const Field&) = default;
};

struct Event {
    Level level = Level::Info;
    std::string target;
    std::string message;
    std::vector<Field> fields;

    friend bool operator==(const Event&, const Event&) = default;
};

// Sends the event to the target's logger. Its text form, for plain sinks, is the message
// followed by " name=value" for every field.
void emit(Level level, std::string_view target, std::string_view message, std::vector<Field> fields = {});

// A string field written as a quoted value.
Field quoted(std::string name, std::string_view value);

// Installs a receiver on every logger of the library, those made so far and those made
// later. Install and remove receivers while no other thread emits.
void add_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);

// Records every event, fields included, while it lives.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Event> events() const;
    // Only the events of one target.
    std::vector<Event> events(std::string_view target) const;

private:
    struct Sink;
    std::shared_ptr<Sink> sink_;
};

}  // namespace vlk_graphics::log
