# the first cell held at 8
FREE
INTERNAL 1 (FREE) -1
-1 1
-999.0
INTERNAL 1.0 (FREE) -1
8 8
