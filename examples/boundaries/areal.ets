# segmented evapotranspiration: the same surface, rate and depth, the rate falling to 20 % at half the depth
1 40 0 2
1 1 1 -1 1
CONSTANT 23
CONSTANT 0.0015
CONSTANT 4
CONSTANT 0.5
CONSTANT 0.2
