import QtQuick
import Velmo.Library

// The catalogue tab: the library's paged grid.
LibraryGridView {}
