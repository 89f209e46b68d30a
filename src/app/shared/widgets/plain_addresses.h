#pragma once

class QQmlEngine;

namespace velmo {

// Makes the engine use every address QML gives as it is written. A QQmlApplicationEngine
// otherwise puts each file and resource address through Qt's file selectors, looking for a
// "+<selector>" variant of it: a probe of the resource tree for every icon and picture a screen
// loads, and a grid of cards loads many. The app has no such variants. Call it before loading.
void usePlainAddresses(QQmlEngine &engine);

} // namespace velmo
