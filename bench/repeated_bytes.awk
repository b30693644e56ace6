# The bytes FLOOR125.COM writes: the source with every fourth load of 512
# bytes twice.
#   awk -v size=BYTES -f repeated_bytes.awk
# No input. Output: the number of bytes. size: the source's bytes.
BEGIN {
    loads = int((size + 511) / 512)
    total = size
    for (load = 4; load <= loads; load += 4)
        total += (load < loads) ? 512 : size - (loads - 1) * 512
    print total
}
