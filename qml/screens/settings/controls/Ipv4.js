.pragma library

// Four numbers 0 to 255 without leading zeros, separated by dots.
var octet = "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])"
var dotted = new RegExp("^" + octet + "\\." + octet + "\\." + octet + "\\." + octet + "$")

function isAddress(text) {
    return dotted.test(text)
}

// An empty field is not an error while typing; only the save decides
// which fields must be filled in.
function isEmptyOrAddress(text) {
    return text === "" || dotted.test(text)
}
