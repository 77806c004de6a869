SELECT Rooms.*, RoomTypes.RoomType, Floors.Floor
FROM Rooms
LEFT JOIN RoomTypes ON RoomTypes.RoomTypeID = Rooms.RoomTypeID
LEFT JOIN Floors ON Floors.FloorID = Rooms.FloorID
WHERE Rooms.PropertyID = :PropertyID
ORDER BY Rooms.SortID, Rooms.RoomID
