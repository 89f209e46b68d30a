pragma Singleton
import QtQuick

// The app's one dark theme. The colour roles are the Material 3 dark "tonal spot" scheme
// derived from the seed colour #00A4DC with Material's colour utilities (HCT tonal palettes,
// SchemeTonalSpot, contrast level 0), computed once and kept here as constants. Two roles are
// fixed by design instead of derived: surface #1E1E1E and the page background #111111.
QtObject {
    readonly property color seed: "#00A4DC"

    readonly property color primary: "#8FCEF3"
    readonly property color textOnPrimary: "#003549"
    readonly property color primaryContainer: "#004C69"
    readonly property color textOnPrimaryContainer: "#C3E7FF"
    readonly property color secondary: "#B5C9D7"
    readonly property color textOnSecondary: "#20333E"
    readonly property color secondaryContainer: "#364955"
    readonly property color textOnSecondaryContainer: "#D1E5F4"
    readonly property color tertiary: "#CAC1EA"
    readonly property color textOnTertiary: "#322C4C"
    readonly property color tertiaryContainer: "#484264"
    readonly property color textOnTertiaryContainer: "#E6DEFF"
    readonly property color error: "#FFB4AB"
    readonly property color textOnError: "#690005"
    readonly property color errorContainer: "#93000A"
    readonly property color textOnErrorContainer: "#FFDAD6"

    readonly property color background: "#111111"
    readonly property color surface: "#1E1E1E"
    readonly property color textOnSurface: "#DFE3E7"
    readonly property color surfaceVariant: "#41484D"
    readonly property color textOnSurfaceVariant: "#C0C7CD"
    readonly property color surfaceContainerLowest: "#0A0F12"
    readonly property color surfaceContainerLow: "#181C1F"
    readonly property color surfaceContainer: "#1C2023"
    readonly property color surfaceContainerHigh: "#262B2E"
    readonly property color surfaceContainerHighest: "#313539"
    readonly property color outline: "#8B9297"
    readonly property color outlineVariant: "#41484D"
    readonly property color inverseSurface: "#DFE3E7"
    readonly property color inverseOnSurface: "#2C3134"
    readonly property color inversePrimary: "#1C6585"
    readonly property color scrim: "#000000"

    // Snack bars that report a failure.
    readonly property color failure: "#D32F2F"
    // The darker red of sign-in failures and of destructive confirmations.
    readonly property color failureStrong: "#B71C1C"
    readonly property color textOnFailure: "#FFFFFF"

    // The outline of a text field that has the keyboard focus.
    readonly property color fieldOutlineFocused: "#FFFFFF"
    // Icons of actions that destroy something (the bin of a source).
    readonly property color destructiveAccent: "#EF5350"
    // The marks of the kinds of source.
    readonly property color serviceJellyfin: "#AA5CC3"
    readonly property color serviceSftp: "#81C784"
    readonly property color serviceFtp: "#FFB74D"
    // The states of a download: running, done, to be tried again.
    readonly property color downloadAccent: "#4FC3F7"
    readonly property color downloadDone: "#81C784"
    readonly property color downloadRetry: "#FFB74D"
    // Dims the page below a modal dialog.
    readonly property color modalScrim: "#99000000"
    // For frames that draw only their outline.
    readonly property color transparent: "transparent"

    // Text sizes in pixels, largest first.
    readonly property int fontDisplay: 40     // a code to read out or type in elsewhere
    readonly property int fontHeadline: 24    // a screen's welcome
    readonly property int fontTitleLarge: 22  // the title of a step or screen
    readonly property int fontTitle: 20       // the title of a dialog
    readonly property int fontTitleSmall: 18  // a section heading
    readonly property int fontBodyLarge: 16   // card titles, text being typed
    readonly property int fontBody: 15        // paragraphs, button labels
    readonly property int fontBodySmall: 14   // descriptions, messages
    readonly property int fontCaption: 13     // secondary lines
    readonly property int fontLabel: 12       // field labels, error texts, tooltips

    // Theme changes are animated linearly over this many milliseconds.
    readonly property int themeAnimationMs: 200
}
