# Basic package of the example model
# a specified-head column on the west, one inactive cell in layer 2
FREE
INTERNAL 1 (FREE) 3
-1 1 1 1
-1 1 1 1
-1 1 1 1
INTERNAL 1 (FREE) 3
-1 1 1 1
-1 1 0 1
-1 1 1 1
-999.0
INTERNAL 1.0 (FREE) 0
8.0 7.5 7.0 6.5
8.0 7.5 7.0 6.5
8.0 7.5 7.0 6.5
CONSTANT 6.0
