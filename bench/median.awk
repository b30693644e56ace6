# The median of numbers sorted in order, the lower middle one of an even
# count.
#   sort -g | awk -f median.awk
# Input: a number a line, first field. Output: the median.
{ value[NR] = $1 }
END { print value[int((NR + 1) / 2)] }
