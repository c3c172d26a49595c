# interbed examples: the rim held at 0
FREE
INTERNAL 1 (FREE) -1
-1 -1 -1 -1 -1
-1  1  1  1 -1
-1  1  1  1 -1
-1  1  1  1 -1
-1 -1 -1 -1 -1
-999.0
CONSTANT 0.0
