# The cost of each instruction of a program, and of each call it makes into
# another object or to a function counted whole, by address.
#   awk -v program=BINARY -v whole=REGEX -f callgrind_costs.awk CALLGRIND_OUT
# Input: callgrind's output with --dump-instr=yes, --compress-pos=no and
# --compress-strings=no. Output: "ADDRESS COST" lines, in no order.
# program: the binary's path as callgrind names its object (ob=).
# whole: a regular expression of the functions counted whole at each call,
# at the calling instruction, as a call into the C library is; empty for none.
function counted_whole(name) { return whole != "" && name ~ whole }
/^ob=/ { object = substr($0, 4); in_program = (object == program); next }
/^cob=/ { callee = substr($0, 5); next }
# The C library starts the program: that call holds all of it.
/^cfn=/ {
    starts_program = ($0 ~ /__libc_start_main/)
    callee_whole = counted_whole(substr($0, 5))
    next
}
/^calls=/ { call = 1; next }
/^0x[0-9a-f]+ [0-9]+ *$/ {
    if (call) {
        if (in_program && !in_whole && (callee != program || callee_whole) &&
            !starts_program)
            cost[$1] += $2
        call = 0
    } else if (in_program && !in_whole) {
        cost[$1] += $2
    }
    callee = object
    callee_whole = 0
    next
}
/^fn=/ { in_whole = counted_whole(substr($0, 4)) }
/^(fn|fl|fi|fe)=/ { callee = object }
END { for (address in cost) print address, cost[address] }
