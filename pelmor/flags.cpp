// flags
