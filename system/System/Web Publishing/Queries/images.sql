SELECT ImageID, ImageFileName, ImageCaption, SortID
FROM Images
WHERE PropertyID = ?
ORDER BY SortID, ImageID
