# How far numbers lie apart: their range over their median, in per cent.
#   sort -g | awk -f spread.awk
# Input: a number a line, first field, sorted in order. Output: the per cent,
# to two places, without a line end.
{ value[NR] = $1 }
END { printf "%.2f", 100 * (value[NR] - value[1]) / value[int((NR + 1) / 2)] }
