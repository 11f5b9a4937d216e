# cmake -DFILE=PATH -DLIMIT=BYTES -P CheckFileSize.cmake
# Fails when FILE is larger than LIMIT bytes; prints its size either way.
file(SIZE "${FILE}" size)
math(EXPR percent "100 * ${size} / ${LIMIT}")
if(size GREATER LIMIT)
    message(FATAL_ERROR "${FILE}: ${size} bytes, over its budget of ${LIMIT} bytes")
endif()
message("${FILE}: ${size} bytes, ${percent}% of its budget of ${LIMIT} bytes")
