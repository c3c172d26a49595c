# the first column held at 5
FREE
INTERNAL 1 (FREE) -1
-1 1 1 1 1
-999.0
INTERNAL 1.0 (FREE) -1
5 5 5 5 5
