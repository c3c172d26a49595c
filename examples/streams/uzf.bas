# the west column held at 18 m
FREE
INTERNAL 1 (FREE) -1
-1 1 1 1 1 1 1 1
-1 1 1 1 1 1 1 1
-1 1 1 1 1 1 1 1
-1 1 1 1 1 1 1 1
-1 1 1 1 1 1 1 1
-999
CONSTANT 18
