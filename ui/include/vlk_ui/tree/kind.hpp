#pragma once
// The kinds of the host's UI roots: where a root paints and how stacked roots are ordered.

#include <cstdint>
#include <string>

namespace vlk_ui::tree {

struct RootKind {
    enum class Tag : std::uint8_t { OnBase, StackLow, StackOwner, Dialog, StackHigh, OnOverlay };
    Tag tag = Tag::OnBase;
    std::string parent;  // a Dialog's parent root; empty for the other kinds

    static RootKind on_base() { return {Tag::OnBase, {}}; }
    static RootKind stack_low() { return {Tag::StackLow, {}}; }
    static RootKind stack_owner() { return {Tag::StackOwner, {}}; }
    static RootKind dialog(std::string parent) { return {Tag::Dialog, std::move(parent)}; }
    static RootKind stack_high() { return {Tag::StackHigh, {}}; }
    static RootKind on_overlay() { return {Tag::OnOverlay, {}}; }

    friend bool operator==(const RootKind&, const RootKind&) = default;
};

}  // namespace vlk_ui::tree
