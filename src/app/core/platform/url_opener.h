#pragma once

#include "platform/state/container.h"

#include <QUrl>

#include <memory>

namespace velmo::core {

// Hands an address (a web page, a local folder) to the system's default handler.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Whether the system is expected to have a handler for the address.
    virtual bool canOpen(const QUrl &url) const = 0;
    // False when the system could not open it.
    virtual bool open(const QUrl &url) = 0;
};

// QDesktopServices. There is no portable way to ask for a handler without launching it, so
// "can open" means a well-formed address of a kind desktops always handle: web pages and local
// files or folders.
class DesktopUrlOpener final : public UrlOpener {
public:
    bool canOpen(const QUrl &url) const override;
    bool open(const QUrl &url) override;
};

// The opener of the run (tests override it with one that records the addresses).
extern const state::Provider<std::shared_ptr<UrlOpener>> urlOpenerProvider;

} // namespace velmo::core
