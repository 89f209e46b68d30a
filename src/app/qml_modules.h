#pragma once

namespace velmo {

// Makes the app's static QML modules (Velmo.App, Velmo.Auth, ...) known to every QML engine
// created afterwards. Call once before the first engine.
void registerQmlModules();

} // namespace velmo
