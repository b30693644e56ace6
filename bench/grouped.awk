# A whole number with its thousands grouped: 6344 as 6,344.
#   awk -v number=N -f grouped.awk
# No input. Output: the number, rounded to a whole one, grouped.
BEGIN {
    text = sprintf("%.0f", number)
    while (text ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|,)/, ",&", text)
    print text
}
