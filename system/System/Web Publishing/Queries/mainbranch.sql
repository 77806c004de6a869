SELECT Branches.*
FROM Branches
INNER JOIN Agency ON Agency.MainBranchID = Branches.BranchID
