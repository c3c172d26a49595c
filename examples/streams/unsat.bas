# the east column held at 20 m; a water table about 40 m below the stream
FREE
INTERNAL 1 (FREE) -1
1 1 1 1 1 -1
1 1 1 1 1 -1
1 1 1 1 1 -1
-999
CONSTANT 20
