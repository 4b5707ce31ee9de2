.pragma library

// The terminal's colours, in one place. Every colour meant to be read is
// listed in `pairs` with the ground it is drawn on, and a test holds each
// pair to at least 4.5:1 (3:1 for large text and icons).

// The lane's pages: dark ink on white.
var page = "#FFFFFF"
var ink = "#112D63"
var quietInk = "#5B6B82"        // captions, hints, the empty PIN field
var quietLine = "#C9D3DF"       // borders only, never text
var plate = "#333333"
var keyFill = "#EEF3F8"         // keypad keys
var accent = "#00ADD7"          // the brand's colour: fills, lines, busy marks
var onAccent = "#112D63"        // text and icons on the accent
var accentDeep = "#00799A"      // the brand's colour where it is read: icons on light grounds
var alarm = "#C62828"           // errors and faults on light grounds
var onAlarm = "#FFFFFF"
var fault = "#B45F00"           // the out-of-order mark

// The maintenance screens: the style's dark (the default) or light ground.
var grounds = { dark: "#303030", light: "#FAFAFA" }
var dialogs = { dark: "#424242", light: "#FFFFFF" }
var foregrounds = { dark: "#FFFFFF", light: "#212121" }

// What a value means, as text on the ground of each theme.
var tones = {
    dark: { ok: "#81C784", error: "#FF8A80", warning: "#FFB300", none: "#BDBDBD", accent: "#00ADD7" },
    light: { ok: "#2E7D32", error: "#C62828", warning: "#8D5A00", none: "#616161", accent: "#00799A" }
}
// Buttons filled with a verdict, and the ink on them (both themes).
var fills = { ok: "#2E7D32", error: "#C62828", warning: "#FFB300", accent: accent }
var onFills = { ok: "#FFFFFF", error: "#FFFFFF", warning: "#212121", accent: onAccent }
// Untested buttons keep the theme's plain button.
var buttons = { dark: "#505050", light: "#E0E0E0" }

function theme(dark) {
    return dark ? "dark" : "light"
}

// The colour of a value's text with the given tone ("" is the plain foreground).
function text(tone, dark) {
    return tone ? tones[theme(dark)][tone] : foregrounds[theme(dark)]
}

function fill(tone, dark) {
    return tone && tone !== "none" ? fills[tone] : buttons[theme(dark)]
}

function onFill(tone, dark) {
    return tone && tone !== "none" ? onFills[tone] : foregrounds[theme(dark)]
}

// Foreground and ground of every pair that is read, with the least contrast
// the pair must keep.
function pairs() {
    var list = []
    function add(name, fg, bg, least) {
        list.push({ name: name, fg: fg, bg: bg, least: least })
    }
    add("ink on the page", ink, page, 4.5)
    add("quiet ink on the page", quietInk, page, 4.5)
    add("plate on the page", plate, page, 4.5)
    add("alarm on the page", alarm, page, 4.5)
    add("deep accent icons on the page", accentDeep, page, 3)
    add("deep accent icons on their disc", accentDeep, "#E5F6FB", 3)
    add("fault mark on the page", fault, page, 3)
    add("text on the fault mark", "#FFFFFF", fault, 4.5)
    add("text on the alarm", onAlarm, alarm, 4.5)
    add("ink on keys", ink, keyFill, 4.5)
    add("text on the accent", onAccent, accent, 4.5)
    for (var t in tones) {
        add("plain text, " + t, foregrounds[t], grounds[t], 4.5)
        add("plain text in dialogs, " + t, foregrounds[t], dialogs[t], 4.5)
        add("plain buttons, " + t, foregrounds[t], buttons[t], 4.5)
        for (var tone in tones[t])
            add(tone + " text, " + t, tones[t][tone], grounds[t], 4.5)
    }
    for (var f in fills)
        add("text on " + f + " buttons", onFills[f], fills[f], 4.5)
    return list
}

// A word a service reports, compared without regard to case: a service that
// writes "connected" for "Connected" is not shown as broken.
function is(value, word) {
    return typeof value === "string" && value.toLowerCase() === word.toLowerCase()
}

// Diagnostics verdicts: "" not tested yet, "OK", "ERROR", anything else
// (MISSING) is a warning.
function verdictTone(value) {
    if (value === undefined || value === null || value === "")
        return "none"
    if (value === "OK")
        return "ok"
    if (value === "ERROR")
        return "error"
    return "warning"
}

function validatorTone(status) {
    if (is(status, "offline"))
        return "error"
    if (is(status, "out-of-service"))
        return "warning"
    return "ok"
}

function connectionTone(state) {
    if (is(state, "Connected"))
        return "ok"
    if (is(state, "Disconnected"))
        return "error"
    return "warning"
}

function connectivityTone(value) {
    if (is(value, "Full"))
        return "ok"
    if (is(value, "Portal") || is(value, "Limited"))
        return "warning"
    return "error"
}

function updateTone(status) {
    if (is(status, "Disconnected") || is(status, "No answer from the update service")
            || is(status, "Installation failed"))
        return "error"
    if (is(status, "Ready to install"))
        return "ok"
    if (is(status, "Downloading") || is(status, "Installing"))
        return "warning"
    return ""
}
