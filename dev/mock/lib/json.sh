# Shared by the mock runtime and the mock extractor; sourced, not run.

# Prints "$1" as a JSON string literal. Paths may hold quotes, backslashes and
# control characters, so everything below U+0020 is escaped. awk runs byte-wise
# (LC_ALL=C), which lets UTF-8 text through unchanged. The trailing "x" keeps a
# final newline of the value: awk would otherwise drop it with the last record.
json_str() {
    printf '%sx' "$1" | LC_ALL=C awk '
        BEGIN {
            for (i = 1; i < 32; i++) esc[sprintf("%c", i)] = sprintf("\\u%04x", i)
            esc["\t"] = "\\t"; esc["\r"] = "\\r"; esc["\b"] = "\\b"; esc["\f"] = "\\f"
            esc["\""] = "\\\""; esc["\\"] = "\\\\"
            out = ""
        }
        {
            if (NR > 1) out = out "\\n"
            for (i = 1; i <= length($0); i++) {
                c = substr($0, i, 1)
                out = out ((c in esc) ? esc[c] : c)
            }
        }
        END { printf "\"%s\"", substr(out, 1, length(out) - 1) }'
}
