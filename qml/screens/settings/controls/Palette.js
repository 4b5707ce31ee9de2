.pragma library

// Verdict colours shared by every settings page, chosen to stay readable on
// both the dark and the light Material background.
var ok = "#43A047"
var error = "#E53935"
var warning = "#FFB300"
var none = "#9E9E9E"

// Diagnostics verdicts: "" not tested yet, "OK", "ERROR", anything else
// (MISSING) is a warning.
function verdict(value) {
    if (value === undefined || value === null || value === "")
        return none
    if (value === "OK")
        return ok
    if (value === "ERROR")
        return error
    return warning
}

// Text drawn on a verdict colour.
function onVerdict(value) {
    return verdict(value) === warning ? "#212121" : "#FFFFFF"
}

function validatorStatus(status) {
    if (status === "offline")
        return error
    if (status === "out-of-service")
        return warning
    return ok
}

function connectionState(state) {
    if (state === "Connected")
        return ok
    if (state === "Disconnected")
        return error
    return warning
}

function connectivity(value) {
    if (value === "Full")
        return ok
    if (value === "Portal" || value === "Limited")
        return warning
    return error
}

function updateStatus(status, normal) {
    if (status === "Disconnected" || status === "No answer from the update service"
            || status === "Installation failed")
        return error
    if (status === "Ready to install")
        return ok
    if (status === "Downloading" || status === "Installing")
        return warning
    return normal
}
