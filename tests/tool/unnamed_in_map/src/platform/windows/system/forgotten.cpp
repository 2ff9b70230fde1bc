// Not named in the map.
