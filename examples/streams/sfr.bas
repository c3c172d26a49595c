# all active; heads start at 30 m
FREE
CONSTANT 1
-999
CONSTANT 30
