# column 1 held at 30 m
FREE
INTERNAL 1 (FREE) -1
-1 1 1 1 1 1 1 1 1 1
-1 1 1 1 1 1 1 1 1 1
-1 1 1 1 1 1 1 1 1 1
-999
CONSTANT 30
