// Named in the map as a pair.
